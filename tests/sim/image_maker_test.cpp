// The image maker: a header the utility reads as meant, a body with its trailer.
#include "sim/image_maker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/image.h"

namespace verup::sim {
namespace {

TEST(ImageMakerTest, HeaderBodyAndTrailerAreWellFormed) {
  ImageSpec spec;
  spec.version = "2.0a";
  spec.model_id = "KX550";
  spec.load_address = 0x0000A0F0;
  spec.body_size = 1004;
  spec.seed = 7;
  const std::string image = MakeImage(spec);

  // 24 header bytes and 1004 body bytes; body_size already includes the four-byte trailer.
  ASSERT_EQ(image.size(), 1028u);
  // The explicit length keeps the NUL padding, at which a plain C string would end. The literal is
  // split before the address because `\0` followed by digits would be read as a longer octal
  // escape.
  EXPECT_EQ(image.substr(0, 24), std::string("2.0a KX550\0\0\0\0\0\0"
                                             "0000A0F0",
                                             24));
  const std::string body = image.substr(24);
  EXPECT_EQ(body, MakeImageBody(spec));
  // Sums bytes 0 to 999, leaving out the trailer. The cast matters: a signed char of 0x80 or more
  // would lower the sum.
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 < body.size(); ++i)
    sum += static_cast<unsigned char>(body[i]);
  // The trailer is at offsets 1000 to 1003, highest byte first.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(body[1000 + i]); };
  EXPECT_EQ(
      (uint32_t{byte(0)} << 24) | (uint32_t{byte(1)} << 16) | (uint32_t{byte(2)} << 8) | byte(3),
      sum);

  // The utility's own reading of the header.
  const ImageHeader h = DeriveImageHeader(image.substr(0, 24), static_cast<int32_t>(image.size()));
  EXPECT_EQ(h.ver, "2.0a");
  EXPECT_EQ(h.id, "KX550");
  EXPECT_EQ(std::vector<int>(h.sadr, h.sadr + 4), (std::vector<int>{0x00, 0x00, 0xA0, 0xF0}));
  // 1028 - 24 - 4 = 1000 = 0x03E8: the declared length leaves out the trailer, while body_size
  // counts it.
  EXPECT_EQ(std::vector<int>(h.filesize, h.filesize + 4), (std::vector<int>{0, 0, 0x03, 0xE8}));
  EXPECT_EQ(h.body_size, 1004);
}

TEST(ImageMakerTest, TheSeedDecidesTheBody) {
  ImageSpec a;
  a.body_size = 256;
  // Copied after body_size is set, so the two specs differ in the seed alone.
  ImageSpec b = a;
  b.seed = 2;
  EXPECT_EQ(MakeImageBody(a), MakeImageBody(a));
  EXPECT_NE(MakeImageBody(a), MakeImageBody(b));
  a.body_size = 3;  // too short for a trailer: filler only
  EXPECT_EQ(MakeImageBody(a).size(), 3u);
}

TEST(ImageMakerTest, RefusesHeadersItCannotWrite) {
  ImageSpec spec;
  spec.version = "2.1";
  EXPECT_THROW(MakeImage(spec), std::invalid_argument);
  // Starts again from a valid spec, so each throw has a single cause. The id occupies bytes 5 to
  // 15 of the header, eleven at most.
  spec = ImageSpec{};
  spec.model_id = "KX550ABCDEFG";  // 12 bytes
  EXPECT_THROW(MakeImage(spec), std::invalid_argument);
  spec = ImageSpec{};
  spec.separator = '\0';
  EXPECT_THROW(MakeImage(spec), std::invalid_argument);
}

TEST(ImageMakerTest, WritesTheFileUnderTheDefaultName) {
  ImageSpec spec;
  spec.body_size = 100;
  EXPECT_EQ(DefaultImageName(spec), "KX550V201.BIN");
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / DefaultImageName(spec);
  WriteImage(path.string(), spec);
  {
    // Binary mode, since text mode on Windows would alter line-end bytes in the body.
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), MakeImage(spec));
  }  // closed: Windows removes no file that is open
  EXPECT_EQ(ReadImageHeader(path.string()).body_size, 100);
  std::filesystem::remove(path);
  EXPECT_THROW(WriteImage("/nonexistent-dir/x.BIN", spec), std::runtime_error);
}

}  // namespace
}  // namespace verup::sim
