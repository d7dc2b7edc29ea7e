// The frame table: a record in a Zstandard skippable frame, the last of those that open the
// compressed stream, that lists the independent frames after it, so that they can be decoded
// side by side. For each frame it gives where its compressed bytes lie (counted from the byte
// after the table's frame), how many decoded bytes it holds, where those fall in the decoded
// entry stream, where the first entry header that begins in it starts (or that none does: it
// holds only contents of a file begun earlier) and the content checksum its frame ends with.
// Decoders skip the table like any skippable frame, so a serial reader still reads the entries
// frame after frame; a stream without a table is one to read in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "payload/application_kind.h"
#include "payload/cache_index.h"

namespace osvari {

inline constexpr char frame_table_tag[4] = {'O', 'S', 'V', 'F'};
inline constexpr unsigned char frame_table_version = 1;
// Flag bit: every frame carries a content checksum, which the table repeats.
inline constexpr unsigned char frame_table_checksummed = 1;
// The table's bytes before its frames: tag, version, flags, two zero bytes, frame count.
inline constexpr std::size_t frame_table_head_size = 12;
inline constexpr std::size_t frame_table_record_size = 32;
// Bounds that keep a damaged table from asking for memory: more frames than any executable
// can carry at the packing tool's frame size, and decoded frames larger than a reader wants to
// hold several of at once.
inline constexpr std::uint32_t max_frame_count = 1 << 16;
inline constexpr std::uint32_t max_frame_decoded_size = 32 << 20;
inline constexpr std::uint32_t no_entry_header = 0xFFFFFFFF;
// The smallest Zstandard frame: magic, header descriptor, window or size byte, an empty last block.
inline constexpr std::uint32_t min_compressed_frame_size = 9;

struct FrameRecord {
  std::uint64_t compressed_offset = 0;  // from the byte after the table's skippable frame
  std::uint32_t compressed_size = 0;
  std::uint32_t decoded_size = 0;
  std::uint64_t stream_offset = 0;  // of its first decoded byte in the entry stream
  std::uint32_t first_entry = no_entry_header;  // in its decoded bytes
  std::uint32_t checksum = 0;  // the frame's last four bytes, when the table is checksummed
};

struct FrameTable {
  bool checksummed = false;
  std::vector<FrameRecord> frames;
  // Where the first frame begins, counted from the start of the compressed stream.
  std::uint64_t frames_start = 0;
};

enum class FrameTableStatus {
  absent,     // a stream to read in order
  malformed,  // a table with our tag that does not describe frames that can be there
  present,
};

struct FrameTableResult {
  FrameTableStatus status = FrameTableStatus::absent;
  FrameTable table;
};

namespace frame_table_detail {

inline FrameTableResult malformed() { return {FrameTableStatus::malformed, {}}; }

// The records, checked against each other and against the `available` bytes after the table:
// frames back to back from the first byte, decoded bytes back to back from the stream's start,
// the stream opening with an entry header.
inline bool records_fit(const std::vector<FrameRecord>& frames, std::uint64_t available) {
  std::uint64_t compressed_end = 0;
  std::uint64_t stream_end = 0;
  for (const FrameRecord& frame : frames) {
    if (frame.compressed_offset != compressed_end || frame.stream_offset != stream_end) return false;
    if (frame.compressed_size < min_compressed_frame_size || frame.compressed_size > available - compressed_end) {
      return false;
    }
    if (frame.decoded_size == 0 || frame.decoded_size > max_frame_decoded_size) return false;
    if (frame.first_entry != no_entry_header && frame.first_entry >= frame.decoded_size) return false;
    compressed_end += frame.compressed_size;
    stream_end += frame.decoded_size;
  }
  return frames.front().first_entry == 0;
}

}  // namespace frame_table_detail

// Finds the table among the skippable frames that open the compressed stream (the attached
// data after its header) and reads it. Only those frames' bytes are read; the frames it lists
// are checked only for fitting in `size`.
inline FrameTableResult read_frame_table(const unsigned char* stream, std::size_t size) {
  using namespace frame_table_detail;
  using cache_index_detail::FieldReader;
  FieldReader frames(stream, size);
  for (int frame = 0; frame < application_kind_detail::leading_frames_read; ++frame) {
    if (!application_kind_detail::is_skippable_frame_magic(frames.number(4)) || frames.failed()) return {};
    const std::uint64_t frame_size = frames.number(4);
    const unsigned char* body = frames.bytes(static_cast<std::size_t>(frame_size));
    if (frames.failed()) return {};  // the decoder reports the damage
    if (frame_size < sizeof frame_table_tag || std::memcmp(body, frame_table_tag, sizeof frame_table_tag) != 0) {
      continue;
    }
    FieldReader record(body + sizeof frame_table_tag, static_cast<std::size_t>(frame_size) - sizeof frame_table_tag);
    const std::uint64_t version = record.number(1);
    const std::uint64_t flags = record.number(1);
    const std::uint64_t reserved = record.number(2);
    const std::uint64_t count = record.number(4);
    if (record.failed() || version != frame_table_version || (flags & ~std::uint64_t{frame_table_checksummed}) != 0 ||
        reserved != 0 || count == 0 || count > max_frame_count ||
        frame_size != frame_table_head_size + count * frame_table_record_size) {
      return malformed();
    }
    FrameTableResult result{FrameTableStatus::present, {}};
    result.table.checksummed = (flags & frame_table_checksummed) != 0;
    result.table.frames.resize(static_cast<std::size_t>(count));
    for (FrameRecord& entry : result.table.frames) {
      entry.compressed_offset = record.number(8);
      entry.compressed_size = static_cast<std::uint32_t>(record.number(4));
      entry.decoded_size = static_cast<std::uint32_t>(record.number(4));
      entry.stream_offset = record.number(8);
      entry.first_entry = static_cast<std::uint32_t>(record.number(4));
      entry.checksum = static_cast<std::uint32_t>(record.number(4));
    }
    const std::size_t frames_start = size - frames.remaining();
    if (record.failed() || !records_fit(result.table.frames, size - frames_start)) return malformed();
    result.table.frames_start = frames_start;
    return result;
  }
  return {};
}

}  // namespace osvari
