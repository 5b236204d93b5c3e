/*
 * Cuts an image's 24-byte header into version, identifier and load address, and works out two
 * lengths from the file's size. DeriveImageHeader does no reading of its own and needs all 24
 * bytes from its caller.
 */
#include "core/image.h"

#include <algorithm>

namespace verup {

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
    // The digits are read from their fixed places, even past a 0 byte that ended the text; "1F"
    // gives 16 * 1 + 15 = 31.
    const int sum = 16 * AddressDigitValue(byte(16 + 2 * i)) + AddressDigitValue(byte(17 + 2 * i));
    h.sadr[i] = static_cast<uint8_t>(sum);
  }
  // A file of 1052 bytes gives 1024, stored as 0, 0, 4, 0.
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

}  // namespace verup
