// The image file on a POSIX system: opened without waiting, identified by device and inode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "core/image.h"
#include "core/ports.h"

namespace verup {
namespace {

// Opened without waiting for a writer, so that a FIFO in the image's place is refused, not
// waited on; closed when it goes out of scope.
class ImageFd {
 public:
  explicit ImageFd(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  ~ImageFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ImageFd(const ImageFd&) = delete;
  ImageFd& operator=(const ImageFd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

ImageFileStamp StampOf(const struct stat& st) {
  return ImageFileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool ReadFully(int fd, char* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ImageFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

ImageHeader ReadImageHeader(const std::string& path) {
  const ImageFd fd(path);
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) {
    throw EInOutError("ファイルを開けません: " + path + " (" + std::strerror(errno) + ")");
  }
  if (!S_ISREG(st.st_mode)) {
    throw EInOutError("ファイルを読み込めません: " + path + " (通常のファイルではありません)");
  }
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    throw EInOutError("ファイルが大きすぎます: " + path);
  }
  char header[kImageHeaderSize];
  if (!ReadFully(fd.Get(), header, kImageHeaderSize)) {
    throw EInOutError("ファイルの終わりを越えて読み込もうとしました: " + path);
  }
  ImageHeader h = DeriveImageHeader(std::string_view(header, kImageHeaderSize),
                                    static_cast<int32_t>(st.st_size));
  h.stamp = StampOf(st);
  return h;
}

bool OpenImageBody(const std::string& path, const ImageFileStamp& stamp, std::ifstream& file) {
  if (file.is_open()) file.close();
  file.clear();
  const ImageFd fd(path);
  struct stat st {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (StampOf(st) != stamp) return false;
  // The stream opens the very file just looked at, whatever its path names by now.
  file.open("/proc/self/fd/" + std::to_string(fd.Get()), std::ios::binary);
  if (file.is_open() && file.seekg(kImageHeaderSize)) return true;
  file.close();
  file.clear();
  return false;
}

}  // namespace verup
