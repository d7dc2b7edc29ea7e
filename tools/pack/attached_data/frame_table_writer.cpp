/*
 * Serializes a FrameTable as a skippable frame: a fixed header followed by one fixed-size record
 * per frame.
 */
#include "tools/pack/attached_data/frame_table_writer.h"

#include "base/little_endian.h"
#include "tools/pack/attached_data/attached_data_format.h"

namespace osvari::pack {

std::string frame_table_frame(const FrameTable& table) {
  if (table.frames.empty() || table.frames.size() > max_frame_count) {
    throw CompressionError("the attached data needs " + std::to_string(table.frames.size()) +
                           " frames; a frame table holds 1 to " + std::to_string(max_frame_count));
  }
  std::string record(frame_table_tag, sizeof frame_table_tag);
  record.push_back(static_cast<char>(frame_table_version));
  record.push_back(static_cast<char>(table.checksummed ? frame_table_checksummed : 0));
  append_little_endian(record, 0, 2);
  append_little_endian(record, table.frames.size(), 4);
  // Each record is 32 bytes (8+4+4+8+4+4). A 3-frame table therefore adds 96 bytes after the 8
  // bytes of version, flag, two zero bytes and count.
  for (const FrameRecord& frame : table.frames) {
    append_little_endian(record, frame.compressed_offset, 8);
    append_little_endian(record, frame.compressed_size, 4);
    append_little_endian(record, frame.decoded_size, 4);
    append_little_endian(record, frame.stream_offset, 8);
    append_little_endian(record, frame.first_entry, 4);
    append_little_endian(record, frame.checksum, 4);
  }
  return skippable_frame(record);
}

}  // namespace osvari::pack
