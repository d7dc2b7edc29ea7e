/*
 * Reads attached data back and checks it against the format: the KAY header, the optional cache
 * index, program record and frame table, the compressed entries and the trailer.
 * walk_attached_data reads the records in that order through one CompressedInput, whose position
 * each reader advances. It then picks one of three walks. Without a frame table it decodes frames
 * one after another. Otherwise it decodes every listed frame in parallel batches checked against
 * their records, or only the frames that hold entry headers. Each walk feeds its decoded bytes
 * into one EntryParser, a state machine that resumes across any split of its input and calls the
 * caller's handlers for each entry. Every problem ends the walk through fail_data.
 */
#include "tools/pack/attached_data/attached_data_walk.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "payload/application_kind.h"
#include "payload/cache_index.h"
#include "payload/frame_table.h"
#include "tools/pack/attached_data/attached_data_format.h"
#include "tools/pack/attached_data/cache_index_writer.h"
#include "tools/pack/inputs/entry_name_check.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/pack_error.h"

namespace osvari::pack {
namespace {

constexpr std::uint64_t zstd_frame_magic = 0xFD2FB528;
// Cap on the decoded bytes one batch of listed frames holds at once, whatever the thread count.
constexpr std::uint64_t max_decoded_bytes_held = 256 << 20;

// Declared noreturn: callers go on after a failed check as if it had passed, so this must never
// return.
[[noreturn]] void fail_data(const AttachedDataSource& source, const std::string& problem) {
  fail_bad_input(display_path(source.file) + ": " + problem);
}

// Splits the decoded stream into names, sizes and contents as the bytes arrive.
class EntryParser {
 public:
  // Only references are kept, so source and handlers must outlive the parser.
  EntryParser(const AttachedDataSource& source, const EntryHandlers& handlers) : source_(source), handlers_(handlers) {}

  // Returns how many bytes of `bytes` belong to the entries; the rest follows the terminator.
  // With `headers_only` it stops where an entry's contents begin.
  std::size_t feed(std::string_view bytes, bool headers_only = false) {
    // Runs until the bytes run out, the terminator has been read or, with headers_only, contents
    // begin; a field split across feeds waits in pending_. A feed that starts with 10 bytes of an
    // entry's contents left spends them, ends that entry and records 10 as where the next header
    // begins.
    std::size_t used = 0;
    first_header_in_feed_.reset();
    while (used < bytes.size() && !finished_ && !(headers_only && state_ == State::contents)) {
      // A header begins here only when a fresh name starts: no whole unit and no partial unit of
      // it read yet.
      if (!first_header_in_feed_ && state_ == State::name && name_.empty() && pending_.empty()) {
        first_header_in_feed_ = used;
      }
      const std::string_view rest = bytes.substr(used);
      switch (state_) {
        case State::name:
          used += take_into(rest, 2, [this] { name_unit(); });
          break;
        case State::size:
          used += take_into(rest, 8, [this] { entry_size(); });
          break;
        case State::contents: {
          // remaining_ may exceed any size_t length, so the smaller value is taken in 64 bits
          // before narrowing.
          const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, rest.size()));
          if (handlers_.contents) handlers_.contents(rest.substr(0, count));
          remaining_ -= count;
          used += count;
          if (remaining_ == 0) end_entry();
          break;
        }
      }
    }
    return used;
  }

  bool finished() const { return finished_; }
  bool in_contents() const { return state_ == State::contents; }
  // Passes over the rest of the current entry's contents unread; returns how many bytes that is.
  std::uint64_t skip_contents() {
    // The caller must account for the skipped bytes itself; the parser only moves on to the next
    // name.
    const std::uint64_t skipped = remaining_;
    remaining_ = 0;
    end_entry();
    return skipped;
  }
  // Where in the bytes of the last feed the first entry header (or the terminator) began.
  std::optional<std::size_t> first_header_in_feed() const { return first_header_in_feed_; }
  std::uint64_t entries() const { return entries_; }
  std::uint64_t content_bytes() const { return content_bytes_; }

  // Where the decoded stream stopped, for a message about data that ended too soon.
  std::string position() const {
    // At an entry boundary nothing is partly read, so the message names the gap instead of an
    // entry.
    if (state_ == State::name && name_.empty() && pending_.empty()) {
      return entries_ == 0 ? "before the first entry" : "before the terminator";
    }
    return "inside entry " + std::to_string(entries_ + 1) +
           (name_.empty() ? "" : " \"" + printable_entry_name(name_) + "\"");
  }

 private:
  enum class State { name, size, contents };

  template <typename Complete>
  std::size_t take_into(std::string_view bytes, std::size_t field, Complete complete) {
    // Takes only what the field still lacks: an eight-byte size split 3 + 5 over two feeds fills
    // pending_ with 3 bytes, then 5, and only then calls complete.
    const std::size_t count = std::min(field - pending_.size(), bytes.size());
    pending_.append(bytes.substr(0, count));
    if (pending_.size() == field) {
      complete();
      pending_.clear();
    }
    return count;
  }

  void name_unit() {
    const auto unit = static_cast<char16_t>(little_endian_value(pending_));
    if (unit != 0) {
      // Longer than any name the launcher can hold: stop before it grows without bound.
      if (name_.size() == max_entry_name_length) {
        fail_data(source_, "the name of entry " + std::to_string(entries_ + 1) + " is longer than " +
                               std::to_string(max_entry_name_length) + " UTF-16 code units");
      }
      name_.push_back(unit);
      return;
    }
    // A zero unit ends a name; a zero unit with no name before it is the terminator, after which
    // nothing more is consumed.
    if (name_.empty()) {
      finished_ = true;
      return;
    }
    state_ = State::size;
  }

  void entry_size() {
    remaining_ = little_endian_value(pending_);
    // begin sees the name and size before any contents; a zero size ends the entry at once, so
    // begin and end fire without a contents call.
    if (handlers_.begin) handlers_.begin(name_, remaining_);
    content_bytes_ += remaining_;
    state_ = State::contents;
    if (remaining_ == 0) end_entry();
  }

  void end_entry() {
    // The count rises only here, so entries_ counts entries whose contents are complete.
    if (handlers_.end) handlers_.end();
    ++entries_;
    name_.clear();
    state_ = State::name;
  }

  const AttachedDataSource& source_;
  const EntryHandlers& handlers_;
  State state_ = State::name;
  // The bytes of a two- or eight-byte field that has not yet arrived whole.
  std::string pending_;
  std::u16string name_;
  std::uint64_t remaining_ = 0;
  std::uint64_t entries_ = 0;
  std::uint64_t content_bytes_ = 0;
  bool finished_ = false;
  std::optional<std::size_t> first_header_in_feed_;
};

// The compressed bytes between the header and the end of the attached data, taken in chunks.
class CompressedInput {
 public:
  // Positions are offsets into the whole attached data, not into the stream; next_ starts just
  // past the header.
  CompressedInput(const AttachedDataSource& source, std::uint64_t start) : bytes_(source.bytes), next_(start) {}

  // Up to `wanted` bytes at `position` within the attached data.
  std::string_view read_at(std::uint64_t position, std::size_t wanted) const {
    // Positions past the end give an empty view, and substr trims the count to what exists.
    if (position >= bytes_.size()) return {};
    return bytes_.substr(static_cast<std::size_t>(position), wanted);
  }

  std::uint64_t next() const { return next_; }
  void advance(std::uint64_t count) { next_ += count; }
  // Clamped so a position past the end gives zero instead of wrapping.
  std::uint64_t remaining() const { return bytes_.size() - std::min<std::uint64_t>(next_, bytes_.size()); }

 private:
  std::string_view bytes_;
  std::uint64_t next_;
};

void check_trailer(const AttachedDataSource& source, CompressedInput& input) {
  // The stream must end exactly where the trailer begins, and the trailer's value must be the
  // total size minus eight: 108 for 116 bytes.
  const std::uint64_t stream_end = input.next();
  if (input.remaining() != attached_data_trailer_size) {
    fail_data(source, std::to_string(input.remaining()) + " bytes follow the compressed stream instead of the " +
                          std::to_string(attached_data_trailer_size) + "-byte trailer");
  }
  const std::string_view trailer = input.read_at(stream_end, attached_data_trailer_size);
  if (trailer.substr(0, 5) != std::string(5, '\0') || little_endian_value(trailer.substr(5)) != source.bytes.size() - 8) {
    fail_data(source, "the trailer does not hold five zero bytes and the count of bytes before its value");
  }
}

// The cache index right after the header, if any: read, checked against the hash of what
// follows it, and stepped over.
CacheIndex read_cache_index_of(const AttachedDataSource& source, CompressedInput& input, WalkSummary& summary) {
  // The index is a skippable record whose bytes 4 to 7 give the length of what follows its first
  // eight bytes. The hash covers the bytes from just after the index up to the trailer; data too
  // short for a trailer gives an empty range instead of wrapping.
  const std::string_view rest = input.read_at(input.next(), source.bytes.size());
  const CacheIndexResult found = read_cache_index(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
  if (found.status == CacheIndexStatus::absent) return {};
  if (found.status == CacheIndexStatus::malformed) fail_data(source, "the cache index after the header is damaged");
  input.advance(8 + little_endian_value(rest.substr(4, 4)));
  const std::uint64_t stream_start = input.next();
  const std::uint64_t stream_end = source.bytes.size() >= stream_start + attached_data_trailer_size ? source.bytes.size() - attached_data_trailer_size
                                                                                      : stream_start;
  const std::string id = attached_data_id(input.read_at(stream_start, static_cast<std::size_t>(stream_end - stream_start)));
  summary.cache_id.assign(found.index.id.begin(), found.index.id.end());
  if (summary.cache_id != id) fail_data(source, "the cache index names other data than follows it");
  return found.index;
}

// The record that says the first entry is a program, where the packing tool puts it: right
// after the cache index, or right after the header.
void read_application_kind_of(const AttachedDataSource& source, CompressedInput& input, WalkSummary& summary) {
  const std::string_view rest = input.read_at(input.next(), source.bytes.size());
  const std::string frame = program_kind_frame();
  // A record counts as the program record only when its bytes 8 to 11 and its first four bytes
  // match program_kind_frame(); any other record is left for the next reader. Once both match, the
  // whole record must match.
  if (rest.size() < 12 || rest.substr(8, 4) != std::string_view(frame).substr(8, 4)) return;
  if (!rest.starts_with(frame.substr(0, 4))) return;
  if (!rest.starts_with(frame)) fail_data(source, "the program record after the header is damaged or from a newer osvari-pack");
  summary.program = true;
  input.advance(frame.size());
}

// The frame table, where there is one: it must be the last record before the frames, which
// follow it at once.
FrameTableResult read_frame_table_of(const AttachedDataSource& source, CompressedInput& input) {
  // The table is searched from the start of the stream, while the record that ends before the
  // frames must sit at input.next(); the table's offsets are relative to the stream start.
  const std::uint64_t stream_start = attached_data_header.size();
  const std::string_view stream = input.read_at(stream_start, source.bytes.size());
  FrameTableResult found = read_frame_table(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  if (found.status == FrameTableStatus::absent) return found;
  if (found.status == FrameTableStatus::malformed) fail_data(source, "the frame table is damaged");
  const std::string_view next = input.read_at(input.next(), 8);
  // The record at input.next() ends after its eight-byte header plus the length in its bytes 4 to
  // 7. With fewer than eight bytes left the result is 0, which never matches.
  const std::uint64_t next_frame_end = next.size() == 8 ? input.next() + 8 + little_endian_value(next.substr(4)) : 0;
  if (next_frame_end != stream_start + found.table.frames_start) {
    fail_data(source, "the frame table is not the last record before the frames");
  }
  // Steps from the current record over the table to the first frame.
  input.advance(next_frame_end - input.next());
  return found;
}

std::string entry_offset_text(std::optional<std::size_t> offset) {
  return offset ? "at byte " + std::to_string(*offset) : "nowhere";
}

using Decoder = std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)>;

Decoder new_decoder() {
  Decoder decoder(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!decoder) fail_bad_input("out of memory for the decoder");
  return decoder;
}

std::string frame_name(const FrameTable& table, std::size_t index) {
  // Numbered from 1 for messages: index 0 of three frames is frame 1 of 3.
  return "frame " + std::to_string(index + 1) + " of " + std::to_string(table.frames.size());
}

// A listed frame checked against its record and decoded, or the first problem found in it, which
// waits for the frame's turn so that the message does not depend on the number of threads.
struct ListedFrame {
  std::string problem;
  std::string decoded;
  bool checksum = false;
};

// `frames` runs from the first listed frame to the end of the attached data.
void decode_listed_frame(const FrameTable& table, std::size_t index, std::string_view frames,
                         std::uint64_t frames_position, ZSTD_DCtx* decoder, ListedFrame& result) {
  // The checks run in order and only the first failing one is recorded; the frame is decoded only
  // when its bytes agree with its record.
  const FrameRecord& record = table.frames[index];
  const std::string name = frame_name(table, index);
  // The offset is clamped, so a record pointing past the end gives an empty view that the magic
  // check then reports.
  const std::string_view rest = frames.substr(std::min<std::uint64_t>(record.compressed_offset, frames.size()));
  const std::string_view frame = rest.substr(0, record.compressed_size);
  // Clearing first keeps a previous frame's problem or bytes out of a reused result.
  result = {};
  if (frame.size() < 5 || little_endian_value(frame.substr(0, 4)) != zstd_frame_magic) {
    result.problem = "no Zstandard frame at byte " + std::to_string(frames_position + record.compressed_offset) +
                     ", where the frame table puts " + name;
    return;
  }
  // Measured on rest, not on the cut view, so a frame longer than the record says is caught as
  // well as a shorter one.
  const std::size_t compressed_size = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
  if (ZSTD_isError(compressed_size) || compressed_size != record.compressed_size) {
    result.problem = name + " is not " + std::to_string(record.compressed_size) +
                     " compressed bytes long, as the frame table says";
    return;
  }
  const unsigned long long content_size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (content_size == ZSTD_CONTENTSIZE_UNKNOWN || content_size == ZSTD_CONTENTSIZE_ERROR) {
    result.problem = name + " gives no content size in its header";
    return;
  }
  if (content_size != record.decoded_size) {
    result.problem = name + " holds " + std::to_string(content_size) + " decoded bytes, the frame table says " +
                     std::to_string(record.decoded_size);
    return;
  }
  // The frame header descriptor's bit 2 says "checksum follows".
  result.checksum = (static_cast<unsigned char>(frame[4]) & 0x04) != 0;
  if (table.checksummed && !result.checksum) {
    result.problem = name + " carries no checksum, as the frame table says it does";
    return;
  }
  // The content checksum is the frame's last four bytes.
  if (table.checksummed && little_endian_u32(frame, frame.size() - 4) != record.checksum) {
    result.problem = name + " ends with another checksum than the frame table gives";
    return;
  }
  // The buffer has exactly the listed size, so a frame that decodes to more fails inside libzstd
  // rather than writing past it.
  result.decoded.resize(record.decoded_size);
  const std::size_t decoded = ZSTD_decompressDCtx(decoder, result.decoded.data(), result.decoded.size(), frame.data(),
                                                  frame.size());
  if (ZSTD_isError(decoded)) {
    result.problem = "cannot decode " + name + ": " + ZSTD_getErrorName(decoded);
  } else if (decoded != record.decoded_size) {
    result.problem = name + " decodes to " + std::to_string(decoded) + " bytes, the frame table says " +
                     std::to_string(record.decoded_size);
  }
}

// Decodes the frames the table lists, each checked against its record: a batch of two frames per
// thread at a time, side by side, then read in order.
void walk_listed_frames(const AttachedDataSource& source, const FrameTable& table, CompressedInput& input,
                        EntryParser& parser, WalkSummary& summary, int threads) {
  const std::size_t thread_count = static_cast<std::size_t>(std::max(threads, 1));
  std::vector<Decoder> decoders;
  // One decoder per thread; the batch slots, two per thread, are reused from batch to batch.
  for (std::size_t thread = 0; thread < thread_count; ++thread) decoders.push_back(new_decoder());
  const std::uint64_t frames_position = input.next();
  const std::string_view frames = input.read_at(frames_position, source.bytes.size());
  std::vector<ListedFrame> batch(2 * thread_count);
  // Starts true and turns false as soon as one frame lacks a checksum.
  summary.checksummed = true;
  for (std::size_t first = 0, count = 0; first < table.frames.size(); first += count) {
    // However many threads, a batch holds at most 256 MiB of decoded frames (one frame at least).
    std::uint64_t held = 0;
    // Adds frames until the batch is full or the sum passes the cap, leaving the frame that passes
    // it for the next batch. With 100 MiB frames the sum goes 100, 200, then 300 > 256, so two
    // frames go in.
    for (count = 0; first + count < table.frames.size() && count < batch.size(); ++count) {
      held += table.frames[first + count].decoded_size;
      if (count > 0 && held > max_decoded_bytes_held) break;
    }
    const auto decode_share = [&](std::size_t thread) {
      // Thread t takes slots t, t + thread_count and so on with its own decoder, so no two threads
      // share a context or a slot.
      for (std::size_t i = thread; i < count; i += thread_count) {
        try {
          decode_listed_frame(table, first + i, frames, frames_position, decoders[thread].get(), batch[i]);
        } catch (const std::bad_alloc&) {
          // Running out of memory becomes that frame's problem, reported in turn like any other.
          batch[i].problem = "out of memory for the decoded bytes of " + frame_name(table, first + i);
        }
      }
    };
    {
      // The jthreads join on leaving this block, so every slot is filled before the results are
      // read; the calling thread takes share 0.
      std::vector<std::jthread> helpers;
      for (std::size_t thread = 1; thread < std::min(thread_count, count); ++thread) helpers.emplace_back(decode_share, thread);
      decode_share(0);
    }
    // Results are read in frame order, so the message names the earliest bad frame however the
    // threads ran.
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t index = first + i;
      const FrameRecord& record = table.frames[index];
      ListedFrame& frame = batch[i];
      if (!frame.problem.empty()) fail_data(source, frame.problem);
      if (!frame.checksum) summary.checksummed = false;
      const std::string name = frame_name(table, index);
      if (parser.finished()) fail_data(source, "the terminator lies before " + name + ", not in the last frame");
      // Fewer bytes used means the terminator came before the end of this frame.
      if (parser.feed(frame.decoded) < frame.decoded.size()) {
        fail_data(source, "decoded bytes follow the terminator in " + name);
      }
      const std::optional<std::size_t> first_entry = parser.first_header_in_feed();
      const std::optional<std::size_t> listed =
          record.first_entry == no_entry_header ? std::nullopt : std::optional<std::size_t>(record.first_entry);
      // Each record gives where in its decoded bytes the first entry header begins, or that none
      // does; the parser must agree exactly.
      if (first_entry != listed) {
        fail_data(source, "the first entry header in " + name + " begins " + entry_offset_text(first_entry) +
                              ", the frame table says " + entry_offset_text(listed));
      }
      // Frees the decoded bytes before the next batch.
      frame.decoded = std::string();
      ++summary.frames;
      // Frames are taken to lie back to back, so input ends up just past the last listed one.
      input.advance(record.compressed_size);
    }
  }
  if (!parser.finished()) fail_data(source, "the frames the frame table lists end " + parser.position());
  const std::string_view after = input.read_at(input.next(), 4);
  // Leftovers beyond the trailer size that start like another Zstandard or skippable frame are
  // reported as a frame; any other leftovers are left for check_trailer.
  if (input.remaining() > attached_data_trailer_size && after.size() == 4 &&
      (little_endian_value(after) == zstd_frame_magic ||
       application_kind_detail::is_skippable_frame_magic(little_endian_value(after)))) {
    fail_data(source, "a frame follows the last one the frame table lists");
  }
}

// Reads the entries' names and sizes by the frame table: only the frames where an entry header
// begins are decoded (and the next one when a header runs on into it); contents between are
// passed over by their sizes, unchecked.
void walk_entry_headers(const AttachedDataSource& source, const FrameTable& table, CompressedInput& input,
                        EntryParser& parser, WalkSummary& summary) {
  const Decoder decoder = new_decoder();
  const std::uint64_t frames_position = input.next();
  const std::string_view frames = input.read_at(frames_position, source.bytes.size());
  const FrameRecord& last = table.frames.back();
  // position runs through the decoded stream, which ends where the last frame's decoded bytes end.
  const std::uint64_t stream_size = last.stream_offset + last.decoded_size;
  ListedFrame frame;
  std::size_t decoded_index = table.frames.size();
  std::uint64_t position = 0;
  while (!parser.finished()) {
    if (position >= stream_size) fail_data(source, "the frames the frame table lists end " + parser.position());
    // Finds the last record whose stream_offset is at most position, which is the frame that holds
    // it; the search relies on offsets rising from record to record.
    const auto after = std::upper_bound(table.frames.begin(), table.frames.end(), position,
                                        [](std::uint64_t at, const FrameRecord& record) { return at < record.stream_offset; });
    const auto index = static_cast<std::size_t>(after - table.frames.begin() - 1);
    // The decoded frame is kept, so a run of headers within one frame decodes it only once.
    if (index != decoded_index) {
      decode_listed_frame(table, index, frames, frames_position, decoder.get(), frame);
      if (!frame.problem.empty()) fail_data(source, frame.problem);
      decoded_index = index;
    }
    // Feeds from position onward, stopping where contents begin.
    position += parser.feed(std::string_view(frame.decoded).substr(position - table.frames[index].stream_offset), true);
    if (parser.in_contents()) {
      // Contents are passed over by their size: a 10 MiB entry that starts early in a 4 MiB frame
      // moves position past the next two frames, which are never decoded.
      const std::uint64_t contents = parser.skip_contents();
      // Written as a subtraction so a huge size cannot overflow the comparison.
      if (contents > stream_size - position) fail_data(source, "the frames the frame table lists end " + parser.position());
      position += contents;
    }
  }
  // The terminator must end exactly at the last decoded byte of the last frame.
  if (position != stream_size) fail_data(source, "decoded bytes follow the terminator");
  summary.frames = table.frames.size();
  // Frame offsets count from frames_position, where input still stands.
  input.advance(last.compressed_offset + last.compressed_size);
}

// Decodes frame after frame until the terminator, then to the end of the frame that holds it:
// a stream without a frame table.
void walk_frames_in_order(const AttachedDataSource& source, CompressedInput& input, EntryParser& parser,
                          WalkSummary& summary) {
  const Decoder decoder = new_decoder();
  summary.checksummed = true;
  std::vector<char> output(ZSTD_DStreamOutSize());
  constexpr std::size_t input_chunk = 1 << 17;
  bool frame_open = false;

  // After the terminator the loop goes on to the end of the frame that holds it, so any bytes
  // after the terminator in that frame are seen.
  while (!parser.finished() || frame_open) {
    if (!frame_open) {
      // The magic number, then the frame header descriptor, whose bit 2 says "checksum follows".
      const std::string_view start = input.read_at(input.next(), 5);
      if (start.empty()) fail_data(source, "the data ends " + parser.position());
      if (start.size() < 5 || little_endian_value(start.substr(0, 4)) != zstd_frame_magic) {
        fail_data(source, "no Zstandard frame at byte " + std::to_string(input.next()) + ": the data ends " +
                              parser.position());
      }
      if ((static_cast<unsigned char>(start[4]) & 0x04) == 0) summary.checksummed = false;
      ++summary.frames;
      frame_open = true;
    }
    // Reads go in chunks of 128 KiB, however large the data.
    const std::string_view chunk = input.read_at(input.next(), input_chunk);
    if (chunk.empty()) fail_data(source, "the compressed stream is cut short " + parser.position());
    ZSTD_inBuffer in{chunk.data(), chunk.size(), 0};
    // Drain this chunk; a call stops at the end of a frame, leaving what follows unread.
    while (frame_open) {
      ZSTD_outBuffer out{output.data(), output.size(), 0};
      const std::size_t result = ZSTD_decompressStream(decoder.get(), &out, &in);
      if (ZSTD_isError(result)) {
        fail_data(source,
                  "cannot decode the compressed stream " + parser.position() + ": " + ZSTD_getErrorName(result));
      }
      const std::string_view decoded(output.data(), out.pos);
      // Once the terminator has been read, any further decoded byte counts as following it.
      const std::size_t used = parser.finished() ? 0 : parser.feed(decoded);
      if (used < decoded.size()) {
        fail_data(source, "decoded bytes follow the terminator");
      }
      // Ends the inner loop at the frame's end, even when the chunk still holds input.
      if (result == 0) frame_open = false;
      const bool output_full = out.pos == out.size;
      // A full output buffer means libzstd may hold more output for this input, so it is called
      // again.
      if (in.pos == in.size && !output_full) break;
    }
    // Only what libzstd took is counted, so the next frame starts where this one ended, even
    // within the same chunk: a frame ending 1000 bytes into a chunk advances input by 1000.
    input.advance(in.pos);
  }
}

}  // namespace

WalkSummary walk_attached_data(const AttachedDataSource& source, const EntryHandlers& handlers, int decoding_threads,
                               WalkDepth depth) {
  // input starts just after the header, and each record reader below moves it past what it
  // consumes, so the readers must run in this order.
  CompressedInput input(source, attached_data_header.size());
  if (source.bytes.size() < attached_data_header.size() ||
      input.read_at(0, attached_data_header.size()) != attached_data_header) {
    fail_data(source, "no attached data header (the first three bytes are not KAY)");
  }

  WalkSummary summary;
  const CacheIndex cache_index = read_cache_index_of(source, input, summary);
  read_application_kind_of(source, input, summary);
  const FrameTableResult frame_table = read_frame_table_of(source, input);
  summary.frame_table = frame_table.status == FrameTableStatus::present;
  // Entries are held to the cache index, where there is one, as they come.
  EntryHandlers checked = handlers;
  std::size_t entries_seen = 0;
  if (!summary.cache_id.empty()) {
    // Wraps begin so that each entry's size and name, widened unit by unit to wchar_t, are matched
    // with the index entry of the same number before the caller sees them. entries_seen outlives
    // the walk so it can be compared with the index's count afterwards.
    checked.begin = [&](std::u16string_view name, std::uint64_t size) {
      const std::size_t at = entries_seen++;
      if (at >= cache_index.entries.size() || cache_index.entries[at].size != size ||
          cache_index.entries[at].name != std::wstring(name.begin(), name.end())) {
        fail_data(source, "the cache index does not list entry " + std::to_string(at + 1) + " as it is");
      }
      if (handlers.begin) handlers.begin(name, size);
    };
  }

  EntryParser parser(source, checked);
  // The headers-only walk is used only when the caller asks for entry headers, a frame table
  // exists and there is no cache index to check; otherwise every listed frame is decoded.
  if (summary.frame_table && depth == WalkDepth::entry_headers && summary.cache_id.empty()) {
    walk_entry_headers(source, frame_table.table, input, parser, summary);
  } else if (summary.frame_table) {
    walk_listed_frames(source, frame_table.table, input, parser, summary, decoding_threads);
  } else {
    walk_frames_in_order(source, input, parser, summary);
  }

  // Every walk leaves input at the end of the stream, where the trailer must begin.
  check_trailer(source, input);
  if (parser.entries() == 0) {
    fail_data(source, summary.program ? "no entries: the program is missing" : "no entries: the main library is missing");
  }
  // begin catches an entry the index lacks; this catches index entries the data lacks.
  if (!summary.cache_id.empty() && entries_seen != cache_index.entries.size()) {
    fail_data(source, "the cache index lists " + std::to_string(cache_index.entries.size()) + " entries, the data " +
                          std::to_string(entries_seen));
  }
  summary.entries = parser.entries();
  summary.content_bytes = parser.content_bytes();
  return summary;
}

}  // namespace osvari::pack
