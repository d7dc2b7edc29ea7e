/*
 * Builds attached data laid out as the packing tool lays it out, so tests of the reader and
 * launcher have input to work on. Entries become a decoded stream of prefix plus contents, closed
 * by a terminator. The helpers compress that stream at level 1 and wrap it, optionally behind a
 * program-kind frame or a cache index whose id is taken over the bytes that follow it.
 * framed_parts cuts the same stream into standalone checksummed zstd frames and fills the table
 * describing them; assemble_framed writes that table before the frames, so a test may alter the
 * table in between. attached_data_generated streams entries larger than memory through a frame
 * compressor in pieces.
 */
#include "tests/support/payload_builder.h"

#include <algorithm>
#include <memory>

#include "base/little_endian.h"
#include "payload/application_kind.h"
#include "tools/pack/attached_data/attached_data_format.h"
#include "tools/pack/attached_data/cache_index_writer.h"
#include "tools/pack/attached_data/frame_table_writer.h"

#include <zstd.h>

namespace osvari::testing {

// Each entry is its name-and-size prefix followed by the raw contents. Without the terminator, the
// stream ends right after the last entry.
std::string decoded_stream(const std::vector<TestEntry>& entries, bool with_terminator) {
  std::string stream;
  for (const auto& entry : entries) {
    pack::append_entry_prefix(stream, entry.name, entry.contents.size());
    stream += entry.contents;
  }
  if (with_terminator) pack::append_terminator(stream);
  return stream;
}

std::string attached_data_from_stream(const std::string& decoded) {
  return pack::wrap_attached_data(pack::compress_frame(decoded, {.level = 1}));
}

std::string attached_data_for(const std::vector<TestEntry>& entries) {
  return attached_data_from_stream(decoded_stream(entries));
}

// The index lists each name with its contents size. The id is computed over the compressed frame
// that follows the index.
std::string cached_attached_data_for(const std::vector<TestEntry>& entries) {
  const std::string frame = pack::compress_frame(decoded_stream(entries), {.level = 1});
  std::vector<pack::IndexedEntry> index;
  for (const TestEntry& entry : entries) index.push_back({entry.name, entry.contents.size()});
  return pack::wrap_attached_data(pack::cache_index_frame(pack::attached_data_id(frame), index) + frame);
}

std::string program_attached_data_for(const std::vector<TestEntry>& entries) {
  return pack::wrap_attached_data(program_kind_frame() + pack::compress_frame(decoded_stream(entries), {.level = 1}));
}

std::string cached_program_attached_data_for(const std::vector<TestEntry>& entries) {
  // Here the id covers the program-kind frame and the compressed frame together, exactly the bytes
  // placed after the index.
  const std::string stream = program_kind_frame() + pack::compress_frame(decoded_stream(entries), {.level = 1});
  std::vector<pack::IndexedEntry> index;
  for (const TestEntry& entry : entries) index.push_back({entry.name, entry.contents.size()});
  return pack::wrap_attached_data(pack::cache_index_frame(pack::attached_data_id(stream), index) + stream);
}

std::vector<std::size_t> entry_header_offsets(const std::vector<TestEntry>& entries) {
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  for (const TestEntry& entry : entries) {
    offsets.push_back(at);
    // A header is the name's UTF-16 units plus one more unit, two bytes each, then 8 bytes. For
    // example, "app.dll" gives (7+1)*2+8 = 24, so with 40 bytes of contents the next header begins
    // at 64.
    at += (entry.name.size() + 1) * 2 + 8 + entry.contents.size();
  }
  // The last offset is where the terminator begins, so a frame holding only the terminator still
  // gets a first_entry.
  offsets.push_back(at);
  return offsets;
}

FramedParts framed_parts(const std::vector<TestEntry>& entries, const std::vector<std::size_t>& cuts) {
  const std::string decoded = decoded_stream(entries);
  const std::vector<std::size_t> headers = entry_header_offsets(entries);
  // The bounds are 0, the cuts, then the stream's end, so n cuts give n+1 frames.
  std::vector<std::size_t> bounds{0};
  bounds.insert(bounds.end(), cuts.begin(), cuts.end());
  bounds.push_back(decoded.size());
  FramedParts parts;
  parts.table.checksummed = true;
  std::uint64_t compressed_offset = 0;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::string_view piece = std::string_view(decoded).substr(bounds[i], bounds[i + 1] - bounds[i]);
    // A fresh context per piece, with the checksum flag on, makes each piece a complete frame
    // ending in a 4-byte checksum. The record copies that checksum from the frame's last four
    // bytes.
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    std::string frame(ZSTD_compressBound(piece.size()), '\0');
    frame.resize(ZSTD_compress2(context.get(), frame.data(), frame.size(), piece.data(), piece.size()));
    FrameRecord record{.compressed_offset = compressed_offset,
                       .compressed_size = static_cast<std::uint32_t>(frame.size()),
                       .decoded_size = static_cast<std::uint32_t>(piece.size()),
                       .stream_offset = bounds[i],
                       .checksum = static_cast<std::uint32_t>(little_endian_value(
                           reinterpret_cast<const unsigned char*>(frame.data()) + frame.size() - 4, 4))};
    // This finds the first header at or after the piece's start; it counts only if it begins
    // before the piece's end, and it is stored relative to the piece. Example: "app.dll" with 40
    // bytes and "b.txt" with "bbbb" have headers at 0, 64 and 88. A cut at 64 gives frames [0,64)
    // and [64,90), both with first_entry 0.
    const auto header = std::lower_bound(headers.begin(), headers.end(), bounds[i]);
    if (header != headers.end() && *header < bounds[i + 1]) record.first_entry = static_cast<std::uint32_t>(*header - bounds[i]);
    parts.table.frames.push_back(record);
    // Compressed offsets count from the first frame, not from the table.
    compressed_offset += frame.size();
    parts.frames.push_back(std::move(frame));
  }
  return parts;
}

std::string assemble_framed(const FramedParts& parts) {
  std::string stream = pack::frame_table_frame(parts.table);
  for (const std::string& frame : parts.frames) stream += frame;
  return pack::wrap_attached_data(stream);
}

std::string framed_attached_data_for(const std::vector<TestEntry>& entries, const std::vector<std::size_t>& cuts) {
  return assemble_framed(framed_parts(entries, cuts));
}

// Period 251 within each 4 GiB and a step at every 4 GiB, so a position taken modulo 2^32
// shows.
char generated_byte(std::uint64_t offset) {
  // An offset cut to 32 bits would give a different byte: offset 5 yields 5, while offset 2^32 + 5
  // yields 5 + 17 = 22.
  return static_cast<char>((offset % 251) + (offset >> 32) * 17);
}

std::string attached_data_generated(const std::vector<GeneratedEntry>& entries) {
  std::string stream;
  pack::FrameCompressor compressor({.level = 1}, [&](std::string_view chunk) { stream.append(chunk); });
  std::string piece;
  for (const GeneratedEntry& entry : entries) {
    piece.clear();
    // A non-empty literal replaces the generated bytes, and its own length is written as the size;
    // size is then ignored.
    pack::append_entry_prefix(piece, entry.name, entry.literal.empty() ? entry.size : entry.literal.size());
    compressor.write(piece);
    if (!entry.literal.empty()) {
      compressor.write(entry.literal);
      continue;
    }
    for (std::uint64_t offset = 0; offset < entry.size;) {
      // Pieces of at most 1 MiB keep memory bounded; for example, a 2.5 MiB entry is written as 1,
      // 1 and 0.5 MiB.
      const std::uint64_t count = std::min<std::uint64_t>(entry.size - offset, 1 << 20);
      piece.resize(count);
      // Pieces start at multiples of 1 MiB, so none spans a 4 GiB step.
      const auto step = static_cast<unsigned>((offset >> 32) * 17);
      // The remainder is stepped per byte instead of taking a modulo for each one. It wraps from
      // 250 to 0, just as offset % 251 does.
      unsigned remainder = static_cast<unsigned>(offset % 251);
      for (std::uint64_t i = 0; i < count; ++i) {
        piece[i] = static_cast<char>(remainder + step);
        if (++remainder == 251) remainder = 0;
      }
      compressor.write(piece);
      offset += count;
    }
  }
  piece.clear();
  // The terminator follows the last entry. finish then flushes the frame through the callback into
  // stream before it is wrapped.
  pack::append_terminator(piece);
  compressor.write(piece);
  compressor.finish();
  return pack::wrap_attached_data(stream);
}

ResourceBytes as_resource(const std::string& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

std::string varied_bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  // The seed only sets the starting state, so equal count and seed give equal bytes. Each step
  // keeps only the top byte of the state.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace osvari::testing
