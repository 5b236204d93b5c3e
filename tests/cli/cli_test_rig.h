// What the terminal program's end-to-end tests share: a private folder with a sample image and a
// private runtime folder (the one-update-per-user lock is per test), and the simulator.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/image_maker.h"

namespace verup::testing {

inline std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

class CliTestDir {
 public:
  CliTestDir() {
    static std::atomic<int> count{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("verup-cli-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
    std::filesystem::create_directories(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);
  }
  ~CliTestDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  CliTestDir(const CliTestDir&) = delete;
  CliTestDir& operator=(const CliTestDir&) = delete;

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  // XDG_RUNTIME_DIR for the program: its lock is this test's own.
  std::string RuntimeDir() const { return (dir_ / "run").string(); }

  // Writes a sample image; its path.
  std::string Image(const sim::ImageSpec& spec) const {
    const std::string path = (dir_ / sim::DefaultImageName(spec)).string();
    sim::WriteImage(path, spec);
    return path;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace verup::testing
