// What the terminal program's end-to-end tests share: a private folder with a sample image and a
// private runtime folder (the one-update-per-user lock is per test), and the simulator.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  // XDG_STATE_HOME for the program: the copies of the settings it keeps land here, under verup.
  std::string StateDir() const { return (dir_ / "state").string(); }
  // The copies kept, oldest first; not a copy's rewrite under way beside it.
  std::vector<std::filesystem::path> KeptCopies() const {
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(dir_ / "state" / "verup", error)) {
      if (!entry.path().filename().string().starts_with(".verup-settings-"))
        copies.push_back(entry.path());
    }
    std::sort(copies.begin(), copies.end());
    return copies;
  }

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
