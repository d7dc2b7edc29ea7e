// The splash image is decoded only within the bound the packing tool enforces: a larger one is
// not shown, however few bytes its file has.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "payload/splash_image_size.h"
#include "platform/decoded_image.h"

namespace osvari {
namespace {

void put_little_endian(std::string& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 24-bit BMP of `width` by `height` (rows top-down), with `stored_rows` rows of pixels in it.
std::string bmp(std::int32_t width, std::int32_t height, std::uint32_t stored_rows) {
  const std::uint32_t row_bytes = (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
  std::string bytes(54 + static_cast<std::size_t>(row_bytes) * stored_rows, '\x7F');
  bytes[0] = 'B';
  bytes[1] = 'M';
  put_little_endian(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
  put_little_endian(bytes, 6, 0, 4);
  put_little_endian(bytes, 10, 54, 4);
  put_little_endian(bytes, 14, 40, 4);
  put_little_endian(bytes, 18, static_cast<std::uint32_t>(width), 4);
  put_little_endian(bytes, 22, static_cast<std::uint32_t>(-height), 4);
  put_little_endian(bytes, 26, 1, 2);
  put_little_endian(bytes, 28, 24, 2);
  for (std::size_t at = 30; at < 54; ++at) bytes[at] = '\0';
  return bytes;
}

std::span<const unsigned char> bytes_of(const std::string& file) {
  return {reinterpret_cast<const unsigned char*>(file.data()), file.size()};
}

TEST(SplashImage, IsDecodedUpToTheBoundAndNotAPixelBeyond) {
  const std::string image = bmp(64, 48, 48);
  const std::optional<ImageSize> declared = read_image_size(bytes_of(image).data(), image.size());
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(*declared, (ImageSize{64, 48}));

  const std::optional<DecodedImage> decoded = decode_image(bytes_of(image), 480, 320, 64 * 48);
  ASSERT_TRUE(decoded.has_value()) << "the system could not decode the test's image";
  EXPECT_EQ(decoded->width, 64);
  EXPECT_EQ(decoded->height, 48);
  EXPECT_FALSE(decode_image(bytes_of(image), 480, 320, 64 * 48 - 1).has_value());
}

TEST(SplashImage, ASmallFileDeclaringAHugeImageIsNotDecoded) {
  const std::string image = bmp(70'000, 70'000, 1);
  const std::optional<ImageSize> declared = read_image_size(bytes_of(image).data(), image.size());
  ASSERT_TRUE(declared.has_value());
  EXPECT_FALSE(is_allowed_splash_size(*declared));
  EXPECT_FALSE(decode_image(bytes_of(image), 480, 320, splash_image_max_pixels).has_value());
}

}  // namespace
}  // namespace osvari
