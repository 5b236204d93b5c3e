// Any file as a firmware image: the header is read and its values derived without a fault, what is
// derived stays within what the header and the file's size allow, and the load address and the
// declared length, the bytes the loader is told, agree with a computation of their own.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "core/image.h"
#include "core/ports.h"

namespace {

// A broken rule: says which, and stops the run as a finding.
#define REQUIRE(holds) Require(holds, #holds, __LINE__)
void Require(bool holds, const char* rule, int line) {
  if (holds) return;
  std::fprintf(stderr, "%s: broken rule at line %d: %s\n", "image_header_fuzz", line, rule);
  std::abort();
}

// The value an address byte stands for, worked out apart from the product's rule: the hexadecimal
// digits by their place in a table, any other byte by its distance from the start of the range
// of digits or letters it falls in ('0' below 'A', 'A' below 'a', 'a' above).
int DigitValue(unsigned char c) {
  static constexpr std::string_view kUpper = "0123456789ABCDEF";
  static constexpr std::string_view kLower = "0123456789abcdef";
  if (const size_t at = kUpper.find(static_cast<char>(c)); at != std::string_view::npos) {
    return static_cast<int>(at);
  }
  if (const size_t at = kLower.find(static_cast<char>(c)); at != std::string_view::npos) {
    return static_cast<int>(at);
  }
  if (c < 'A') return static_cast<int>(c) - '0';
  if (c < 'a') return static_cast<int>(c) - 'A' + 10;
  return static_cast<int>(c) - 'a' + 10;
}

// The ten bytes of the load header that follow its "A": the address, then the declared length.
std::array<uint8_t, 8> ExpectedLoadFields(std::string_view header, int32_t size) {
  std::array<uint8_t, 8> fields{};
  const std::string_view digits = header.substr(16, 8);
  const bool all_hex = digits.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
  // Eight hexadecimal digits are the address as a number, most significant first.
  const uint32_t as_number =
      all_hex ? static_cast<uint32_t>(std::stoul(std::string(digits), nullptr, 16)) : 0;
  for (size_t i = 0; i < 4; ++i) {
    const int sum = DigitValue(static_cast<unsigned char>(digits[2 * i])) * 16 +
                    DigitValue(static_cast<unsigned char>(digits[2 * i + 1]));
    fields[i] = static_cast<uint8_t>(sum & 0xFF);
    if (all_hex) REQUIRE(fields[i] == static_cast<uint8_t>(as_number >> (24 - 8 * i)));
  }
  // The declared length leaves out the header and the 4-byte trailer; a file too short for the
  // trailer declares 256 less what it lacks, in its last byte.
  const int64_t length = int64_t{size} - 28;
  if (length >= 0) {
    for (size_t i = 0; i < 4; ++i)
      fields[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(length) >> (24 - 8 * i));
  } else {
    fields[7] = static_cast<uint8_t>(256 + length);
  }
  return fields;
}

void CheckDerived(const verup::ImageHeader& header, std::string_view bytes, int32_t size) {
  const std::array<uint8_t, 8> fields = ExpectedLoadFields(bytes.substr(0, 24), size);
  REQUIRE(std::equal(fields.begin(), fields.begin() + 4, std::begin(header.sadr)));
  REQUIRE(std::equal(fields.begin() + 4, fields.end(), std::begin(header.filesize)));
  REQUIRE(header.ver.size() <= 4);
  REQUIRE(header.id.size() <= 11);
  REQUIRE(header.body_size == size - verup::kImageHeaderSize);
  // The version and identifier are the header's own bytes, cut at its first 0 byte.
  REQUIRE(bytes.substr(0, header.ver.size()) == header.ver);
  REQUIRE(header.id.empty() || bytes.substr(5, header.id.size()) == header.id);
  REQUIRE(header.ver.find('\0') == std::string::npos);
  REQUIRE(header.id.find('\0') == std::string::npos);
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
    REQUIRE(size >= static_cast<size_t>(verup::kImageHeaderSize));
    CheckDerived(header, bytes, static_cast<int32_t>(size));
  } catch (const verup::EInOutError&) {
    REQUIRE(size < static_cast<size_t>(verup::kImageHeaderSize));  // the only refusal here
  }
  ::close(fd);
  return 0;
}
