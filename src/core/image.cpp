#include "core/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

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

int AddressDigitValue(unsigned char c) {
  if (c >= 0x61) return c - 87;
  if (c >= 0x41) return c - 55;
  return c - 48;
}

ImageHeader DeriveImageHeader(std::string_view header, int32_t file_size) {
  ImageHeader h;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(header[i]); };
  // The header is one text that ends at its first 0 byte.
  size_t text_end = header.find('\0');
  if (text_end == std::string_view::npos || text_end > kImageHeaderSize) {
    text_end = kImageHeaderSize;
  }
  const auto field = [&](size_t from, size_t len) -> std::string {
    if (from >= text_end) return {};
    return std::string(header.substr(from, std::min(len, text_end - from)));
  };
  h.ver = field(0, 4);
  h.id = field(5, 11);
  for (size_t i = 0; i < 4; ++i) {
    const int sum = 16 * AddressDigitValue(byte(16 + 2 * i)) + AddressDigitValue(byte(17 + 2 * i));
    h.sadr[i] = static_cast<uint8_t>(sum);
  }
  int32_t length = file_size - 28;
  for (int i = 0; i < 4; ++i) {
    h.filesize[3 - i] = static_cast<uint8_t>(length % 256);  // the remainder keeps L's sign
    length /= 256;
  }
  h.body_size = file_size - kImageHeaderSize;
  return h;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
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
