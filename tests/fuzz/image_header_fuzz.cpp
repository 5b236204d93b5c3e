// Any file as a firmware image: the header is read and its values derived without a fault, and
// what is derived stays within what the header and the file's size allow.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/image.h"
#include "core/ports.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void CheckDerived(const verup::ImageHeader& header, std::string_view bytes, int32_t size) {
  Require(header.ver.size() <= 4);
  Require(header.id.size() <= 11);
  Require(header.body_size == size - verup::kImageHeaderSize);
  // The version and identifier are the header's own bytes, cut at its first 0 byte.
  Require(bytes.substr(0, header.ver.size()) == header.ver);
  Require(header.id.empty() || bytes.substr(5, header.id.size()) == header.id);
  Require(header.ver.find('\0') == std::string::npos);
  Require(header.id.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (size >= static_cast<size_t>(verup::kImageHeaderSize)) {
    // The header's 24 bytes with the file sizes at the edges of what is accepted.
    for (const int32_t file_size : {static_cast<int32_t>(size), verup::kImageHeaderSize,
                                    verup::kImageHeaderSize + 4, INT32_MAX}) {
      CheckDerived(verup::DeriveImageHeader(bytes.substr(0, verup::kImageHeaderSize), file_size),
                   bytes, file_size);
    }
  }
  // The same bytes as a file on disk, read as 実行 reads it.
  const int fd = ::memfd_create("image", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  try {
    const verup::ImageHeader header = verup::ReadImageHeader("/proc/self/fd/" + std::to_string(fd));
    Require(size >= static_cast<size_t>(verup::kImageHeaderSize));
    CheckDerived(header, bytes, static_cast<int32_t>(size));
  } catch (const verup::EInOutError&) {
    Require(size < static_cast<size_t>(verup::kImageHeaderSize));  // the only refusal here
  }
  ::close(fd);
  return 0;
}
