// Firmware image files for trying the utility without a real one: a 24-byte text header
// (version, model identifier, load address in hexadecimal) followed by a body of made-up bytes
// whose last 4 bytes are a trailer.
#pragma once

#include <cstdint>
#include <string>

namespace verup::sim {

struct ImageSpec {
  std::string version = "2.01";    // exactly 4 bytes
  char separator = ' ';            // header byte 4: anything but 0
  std::string model_id = "KX550";  // at most 11 bytes, NUL-padded in the header
  uint32_t load_address = 0x00010000;
  // Body bytes including the 4-byte trailer. A body of 4 bytes or more ends with the trailer: the
  // sum of the bytes before it, big-endian. A shorter body is filler only.
  uint32_t body_size = 8192;
  uint32_t seed = 1;  // the same seed gives the same body
};

// The whole file. Throws std::invalid_argument for a version that is not 4 bytes, a model
// identifier longer than 11 bytes, or a separator of 0.
std::string MakeImage(const ImageSpec& spec);

// The body alone (what the loader must receive after the load header).
std::string MakeImageBody(const ImageSpec& spec);

// A name that the utility's file dialog lists ("KX*.???"): the model identifier, "V", the
// version without its dots, ".BIN" (e.g. "KX550V201.BIN").
std::string DefaultImageName(const ImageSpec& spec);

// Writes MakeImage(spec) to `path`; throws std::runtime_error when the file cannot be written.
void WriteImage(const std::string& path, const ImageSpec& spec);

}  // namespace verup::sim
