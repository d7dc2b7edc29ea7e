// The size of a splash image as its file's header declares it, and the bound on that size which
// the packing tool enforces and the launcher keeps to: a file of a few bytes may declare an image
// whose decoding would take gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace osvari {

// 4096 by 4096; the launcher decodes 4 bytes a pixel, so at most 64 MiB.
inline constexpr std::uint64_t splash_image_max_pixels = 4096ULL * 4096ULL;
inline constexpr std::uint64_t splash_image_max_decoded_bytes = splash_image_max_pixels * 4;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t pixels() const { return static_cast<std::uint64_t>(width) * height; }
  bool operator==(const ImageSize&) const = default;
};

namespace image_size_detail {

inline std::uint32_t big_endian(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
  return value;
}

inline std::uint32_t little_endian(const unsigned char* at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

inline bool starts_with(const unsigned char* bytes, std::size_t size, const char* prefix, std::size_t length) {
  if (size < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != static_cast<unsigned char>(prefix[i])) return false;
  }
  return true;
}

// The first chunk is IHDR: width and height, big-endian.
inline std::optional<ImageSize> png_size(const unsigned char* bytes, std::size_t size) {
  if (size < 24 || !starts_with(bytes + 12, size - 12, "IHDR", 4)) return std::nullopt;
  return ImageSize{big_endian(bytes + 16, 4), big_endian(bytes + 20, 4)};
}

// The logical screen, little-endian.
inline std::optional<ImageSize> gif_size(const unsigned char* bytes, std::size_t size) {
  if (size < 10) return std::nullopt;
  return ImageSize{little_endian(bytes + 6, 2), little_endian(bytes + 8, 2)};
}

// The info header after the 14-byte file header: an old core header of 16-bit sizes, or a
// newer one of signed 32-bit sizes whose height is negative for rows stored top-down.
inline std::optional<ImageSize> bmp_size(const unsigned char* bytes, std::size_t size) {
  if (size < 26) return std::nullopt;
  const std::uint32_t header = little_endian(bytes + 14, 4);
  if (header == 12) return ImageSize{little_endian(bytes + 18, 2), little_endian(bytes + 20, 2)};
  if (header < 40) return std::nullopt;
  const auto width = static_cast<std::int32_t>(little_endian(bytes + 18, 4));
  const auto height = static_cast<std::int32_t>(little_endian(bytes + 22, 4));
  if (width < 0 || height == INT32_MIN) return std::nullopt;
  return ImageSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height))};
}

// The first start-of-frame segment, found by walking the segments before it.
inline std::optional<ImageSize> jpeg_size(const unsigned char* bytes, std::size_t size) {
  std::size_t at = 2;
  while (at < size) {
    if (bytes[at] != 0xFF) return std::nullopt;
    while (at < size && bytes[at] == 0xFF) ++at;  // fill bytes
    if (at >= size) return std::nullopt;
    const unsigned char marker = bytes[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length follows
    if (marker == 0xD9 || marker == 0xDA || at + 2 > size) return std::nullopt;  // no frame before the data
    const std::uint32_t length = big_endian(bytes + at, 2);
    if (length < 2) return std::nullopt;
    const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (start_of_frame) {
      if (length < 7 || at + 7 > size) return std::nullopt;
      return ImageSize{big_endian(bytes + at + 5, 2), big_endian(bytes + at + 3, 2)};
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace image_size_detail

// The size a PNG, GIF, BMP or JPEG file declares; none for another kind of file or a header
// cut short.
inline std::optional<ImageSize> read_image_size(const unsigned char* bytes, std::size_t size) {
  using namespace image_size_detail;
  if (starts_with(bytes, size, "\x89PNG\r\n\x1a\n", 8)) return png_size(bytes, size);
  if (starts_with(bytes, size, "GIF87a", 6) || starts_with(bytes, size, "GIF89a", 6)) return gif_size(bytes, size);
  if (starts_with(bytes, size, "BM", 2)) return bmp_size(bytes, size);
  if (starts_with(bytes, size, "\xFF\xD8\xFF", 3)) return jpeg_size(bytes, size);
  return std::nullopt;
}

// Within the bound, and not empty.
inline bool is_allowed_splash_size(const ImageSize& size) {
  return size.width > 0 && size.height > 0 && size.pixels() <= splash_image_max_pixels;
}

}  // namespace osvari
