// verup-mkimage: writes a well-formed firmware image file for trying the utility.
#include <charconv>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "sim/image_maker.h"

namespace {

constexpr const char* kUsage = R"(Usage: verup-mkimage [options]
Writes a firmware image: a 24-byte header (version, a space, model identifier NUL-padded to 11
bytes, load address as 8 hexadecimal digits) and a body whose last 4 bytes are a trailer (the
32-bit sum of the body bytes before it, big-endian).
  --version VER      4-byte version (2.01)
  --model ID         model identifier, at most 11 bytes (KX550)
  --address HEX      load address (00010000)
  --body-size N      body bytes including the trailer (8192)
  --seed N           seed of the body content (1)
  -o, --output FILE  file to write (default: model, "V", version without dots, ".BIN",
                     e.g. KX550V201.BIN)
  --help             this text
)";

// Accepts the text if all of it is one number that fits 32 bits. "12x" leaves ptr short of the
// end, "4294967296" sets ec, and "-1" fails because from_chars takes no minus sign for an unsigned
// type. In base 16 "0x10" is refused too, since parsing stops at the x.
uint32_t Number(const std::string& text, int base) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw std::invalid_argument("not a number: \"" + text + "\"");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace verup::sim;
  ImageSpec spec;
  std::string output;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string name = argv[i];
      // Tested before a value is demanded, as it takes none. It counts where a name is expected:
      // in "--model --help" the second word is the model identifier.
      if (name == "--help") {
        std::cout << kUsage;
        return 0;
      }
      // Comes before the name is looked up, so an unknown option at the end of the line is
      // reported as needing a value.
      if (i + 1 == argc) throw std::invalid_argument(name + " needs a value");
      const std::string value = argv[++i];
      if (name == "--version") {
        spec.version = value;
      } else if (name == "--model") {
        spec.model_id = value;
      } else if (name == "--address") {
        spec.load_address = Number(value, 16);
      } else if (name == "--body-size") {
        spec.body_size = Number(value, 10);
      } else if (name == "--seed") {
        spec.seed = Number(value, 10);
      } else if (name == "-o" || name == "--output") {
        output = value;
      } else {
        throw std::invalid_argument("unknown option " + name);
      }
    }
    // Waits for the end of the loop, so the name reflects the final model and version whatever the
    // order of the options.
    if (output.empty()) output = DefaultImageName(spec);
    WriteImage(output, spec);
  } catch (const std::exception& e) {
    std::cerr << "verup-mkimage: " << e.what() << "\n(see verup-mkimage --help)" << std::endl;
    return 2;
  }
  // Standard output carries just the file name on success, so a script can capture it.
  std::cout << output << std::endl;
  return 0;
}
