/*
 * Packs entries into attached data. Each file is read in chunks and fed, with its entry header, to
 * a FrameCutter, whose frames are recorded in a FrameTable and compressed by a
 * FrameCompressionQueue. When every frame is back, their compressed sizes, places and checksums
 * fill in the table. The output then goes to the sink as header, optional cache index, program
 * record when asked, table, frames and trailer.
 */
#include "tools/pack/attached_data/attached_data_writer.h"

#include <fstream>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "payload/application_kind.h"
#include "tools/pack/attached_data/cache_index_writer.h"
#include "tools/pack/attached_data/frame_compression_queue.h"
#include "tools/pack/attached_data/frame_cutter.h"
#include "tools/pack/attached_data/frame_table_writer.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/read_failure.h"

namespace osvari::pack {
namespace {

constexpr std::size_t read_chunk_size = 1 << 20;

// Feeds exactly entry.size bytes to the cutter: for a 2.5 MiB file and a 1 MiB chunk the reads
// take 1 MiB, 1 MiB, then 0.5 MiB. A short read, or any byte left after the last wanted one, means
// the file changed since its size was collected.
void pack_file_contents(const PackEntry& entry, FrameCutter& cutter, std::vector<char>& chunk,
                        const std::function<void(std::uint64_t)>& input_read) {
  std::ifstream file(entry.source, std::ios::binary);
  if (!file) fail_cannot_read(entry.source);
  std::uint64_t remaining = entry.size;
  while (remaining > 0) {
    const std::size_t wanted = remaining < chunk.size() ? static_cast<std::size_t>(remaining) : chunk.size();
    file.read(chunk.data(), static_cast<std::streamsize>(wanted));
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got != wanted) {
      if (file.bad()) fail_cannot_read(entry.source);
      fail_bad_input("file became shorter while packing: " + display_path(entry.source));
    }
    cutter.contents(std::string_view(chunk.data(), got));
    if (input_read) input_read(got);
    remaining -= got;
  }
  if (file.peek() != std::ifstream::traits_type::eof()) {
    fail_bad_input("file became longer while packing: " + display_path(entry.source));
  }
}

void check_frame_decoded_size(std::uint32_t size) {
  // A frame may outgrow its target by the entry header that opens it after three quarters.
  if (size == 0 || size > max_frame_decoded_size / 2) {
    throw CompressionError("a frame's decoded size must be 1 byte to " + std::to_string(max_frame_decoded_size / 2) +
                           " bytes, not " + std::to_string(size));
  }
}

// The frames' places after the table, now that their compressed sizes are known.
void place_frames(FrameTable& table, const std::vector<std::string>& frames) {
  // Offsets count from the first compressed frame, so frames of 100 and 80 bytes get offsets 0 and
  // 100. frames and table.frames have equal length because the cutter's callback pushes one record
  // per frame it submits.
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    FrameRecord& record = table.frames[i];
    record.compressed_offset = offset;
    record.compressed_size = static_cast<std::uint32_t>(frames[i].size());
    // With checksums on, libzstd ends each frame with its 4-byte content checksum, so the record
    // copies the frame's last 4 bytes.
    record.checksum = table.checksummed ? little_endian_u32(frames[i], frames[i].size() - 4) : 0;
    offset += frames[i].size();
  }
}

}  // namespace

std::size_t write_attached_data(const std::vector<PackEntry>& entries, const CompressionOptions& options,
                                const std::function<void(std::string_view)>& sink,
                                const std::function<void(std::uint64_t)>& input_read, bool with_cache_index,
                                bool carries_program) {
  check_frame_decoded_size(options.frame_decoded_size);
  FrameTable table;
  table.checksummed = options.checksum;
  FrameCompressionQueue queue(options);
  std::uint64_t stream_offset = 0;
  // Records are made in cut order; stream_offset is the decoded position where the frame starts,
  // and submit may block until a worker has room.
  FrameCutter cutter(options.frame_decoded_size, [&](std::string decoded, std::uint32_t first_entry) {
    FrameRecord record;
    record.decoded_size = static_cast<std::uint32_t>(decoded.size());
    record.stream_offset = stream_offset;
    record.first_entry = first_entry;
    stream_offset += decoded.size();
    table.frames.push_back(record);
    queue.submit(std::move(decoded));
  });
  std::vector<char> chunk(read_chunk_size);
  std::string prefix;
  for (const PackEntry& entry : entries) {
    prefix.clear();
    append_entry_prefix(prefix, entry.name, entry.size);
    cutter.entry_header(prefix);
    pack_file_contents(entry, cutter, chunk, input_read);
  }
  // The terminator goes through entry_header so it is never split across frames; finish then hands
  // over the last, partial frame.
  prefix.clear();
  append_terminator(prefix);
  cutter.entry_header(prefix);
  cutter.finish();
  std::vector<std::string> frames = queue.finish();
  place_frames(table, frames);

  // The program record says the first entry is a program, so a program and a library never
  // share a cache folder; the cache index names all of what follows it by its hash, so that
  // is held until it is complete.
  std::string stream = carries_program ? program_kind_frame() : std::string();
  stream += frame_table_frame(table);
  for (std::string& frame : frames) {
    stream += frame;
    // Each frame is freed as soon as it is copied, so the frames are not held twice.
    frame = std::string();
  }
  std::uint64_t written = 0;
  // written totals every byte handed to sink, header and cache index included, and trailer_for is
  // built from that length.
  const auto counted_sink = [&](std::string_view bytes) {
    written += bytes.size();
    sink(bytes);
  };
  counted_sink(attached_data_header);
  if (with_cache_index) {
    std::vector<IndexedEntry> index;
    for (const PackEntry& entry : entries) index.push_back({entry.name, entry.size});
    counted_sink(cache_index_frame(attached_data_id(stream), index));
  }
  counted_sink(stream);
  counted_sink(trailer_for(written));
  return table.frames.size();
}

}  // namespace osvari::pack
