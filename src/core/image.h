// The firmware image file: a 24-byte text header (version, model identifier, load address in
// hexadecimal) followed by the body that is sent to the adapter's loader.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace verup {

inline constexpr int kImageHeaderSize = 24;

// What tells the file whose header was read from whatever is found at its path later: the same
// file (device and inode), with the same size and time of last change.
struct ImageFileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const ImageFileStamp&) const = default;
};

struct ImageHeader {
  std::string ver;           // bytes 0..3, cut at the header's first 0 byte
  std::string id;            // bytes 5..15, cut at the header's first 0 byte
  uint8_t sadr[4] = {};      // load start address, most significant byte first
  uint8_t filesize[4] = {};  // declared length: file size - 28, most significant byte first
  int32_t body_size = 0;     // file size - 24
  ImageFileStamp stamp;      // of the file read (ReadImageHeader only)
};

// Derives the header values from the first 24 bytes and the file's size (24 .. INT32_MAX).
ImageHeader DeriveImageHeader(std::string_view header, int32_t file_size);

// Value of one address digit: '0'-'9', 'A'-'F', 'a'-'f' give their hexadecimal value; any other
// byte gives the value of the same rule (so 'G' is 16 and a space is -16).
int AddressDigitValue(unsigned char c);

// The file-name part of a path: the text after its last '/', '\\' or ':'.
std::string FileNamePart(const std::string& path);

// Whether anything (a file, a folder) is found at `path`.
bool ImageFileExists(const std::string& path);

// Reads the header of the image file at `path`. Throws EInOutError when the file cannot be
// opened, is not a regular file, is shorter than 24 bytes or larger than 2 GiB - 1.
ImageHeader ReadImageHeader(const std::string& path);

// Opens `file` on the body of the image at `path` (positioned after its header) when that is
// still the very file, and version of it, that `stamp` describes (ReadImageHeader's); false
// otherwise, with `file` closed. Never waits for a writer, as opening a FIFO would.
bool OpenImageBody(const std::string& path, const ImageFileStamp& stamp, std::ifstream& file);

}  // namespace verup
