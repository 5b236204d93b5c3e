/*
 * Builds firmware-like image files from an ImageSpec: a header checked and laid out as fixed-width
 * fields, then a repeatable pseudo-random body closed by its byte sum. WriteImage puts the result
 * of MakeImage in a file.
 */
#include "sim/image_maker.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace verup::sim {

namespace {

constexpr size_t kTrailerSize = 4;

void CheckSpec(const ImageSpec& spec) {
  if (spec.version.size() != 4) throw std::invalid_argument("the version must be 4 bytes");
  if (spec.model_id.size() > 11) {
    throw std::invalid_argument("the model identifier must be at most 11 bytes");
  }
  if (spec.separator == '\0') throw std::invalid_argument("the separator must not be 0");
}

}  // namespace

std::string MakeImageBody(const ImageSpec& spec) {
  std::string body(spec.body_size, '\0');
  const size_t filler =
      spec.body_size >= kTrailerSize ? spec.body_size - kTrailerSize : spec.body_size;
  // xorshift32 from the seed (0 would stay 0, so it is replaced).
  uint32_t state = spec.seed != 0 ? spec.seed : 0x9E3779B9u;
  uint32_t sum = 0;
  for (size_t i = 0; i < filler; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const auto byte = static_cast<uint8_t>(state >> 24);
    body[i] = static_cast<char>(byte);
    sum += byte;
  }
  if (filler < body.size()) {
    // Most significant byte first: a sum of 0x00012345 is stored as 00 01 23 45.
    for (size_t i = 0; i < kTrailerSize; ++i) {
      body[filler + i] = static_cast<char>(static_cast<uint8_t>(sum >> (24 - 8 * i)));
    }
  }
  return body;
}

std::string MakeImage(const ImageSpec& spec) {
  CheckSpec(spec);
  std::string header = spec.version;
  header += spec.separator;
  header += spec.model_id;
  // At most 4 + 1 + 11 bytes so far, which CheckSpec guarantees, so this pads and never cuts; the
  // 8 hex digits then end the header at byte 24.
  header.resize(16, '\0');
  char address[9];
  std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(spec.load_address));
  header += address;
  return header + MakeImageBody(spec);
}

std::string DefaultImageName(const ImageSpec& spec) {
  std::string name = spec.model_id + "V";
  for (char c : spec.version) {
    if (c != '.') name += c;
  }
  return name + ".BIN";
}

void WriteImage(const std::string& path, const ImageSpec& spec) {
  // Built before the file is opened, so a spec that throws leaves an existing file untouched.
  const std::string image = MakeImage(spec);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  file.write(image.data(), static_cast<std::streamsize>(image.size()));
  // Closing flushes the buffer, so a write that fails only then still shows in the stream state
  // tested next.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace verup::sim
