// The independent frames after a frame table: how the entries are cut at tiny frame sizes, that
// the thread count leaves the bytes alone, and what --verify makes of a table that lies.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, for the window and the flags
#include <zstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "base/little_endian.h"
#include "payload/frame_table.h"
#include "tests/tools/pack/support/pack_test_support.h"
#include "tools/pack/attached_data/attached_data_writer.h"
#include "tools/pack/attached_data/frame_compression_queue.h"
#include "tools/pack/attached_data/frame_table_writer.h"

namespace osvari::testing {
namespace {

namespace fs = std::filesystem;

// The name is a narrow path below the input folder and is converted to UTF-16 for the pack entry.
struct FileEntry {
  std::string name;
  std::string contents;
};

// What a frame's record says of its decoded bytes.
struct FrameShape {
  // The number of decoded bytes the record says the frame holds.
  std::uint32_t decoded_size;
  // Offset of the first entry header within the frame's decoded bytes, or no_entry_header when
  // none begins there.
  std::uint32_t first_entry;
  bool operator==(const FrameShape&) const = default;
};

// Prints a shape as {size, offset} or {size, none}, so a failed EXPECT_EQ on shape lists reads
// plainly.
std::ostream& operator<<(std::ostream& out, const FrameShape& shape) {
  out << "{" << shape.decoded_size << ", ";
  if (shape.first_entry == no_entry_header) return out << "none}";
  return out << shape.first_entry << "}";
}

FrameTable table_of(std::string_view attached) {
  // Skips the three "KAY" bytes before the stream; the length passed leaves out those bytes and
  // the 13-byte trailer.
  const auto* stream = reinterpret_cast<const unsigned char*>(attached.data()) + 3;
  const FrameTableResult found = read_frame_table(stream, attached.size() - 3 - 13);
  EXPECT_EQ(found.status, FrameTableStatus::present);
  return found.table;
}

// Every record against its frame: back to back after the table, the content size in the header,
// no dictionary id, the checksum the frame ends with.
void expect_frames_as_listed(std::string_view attached, const FrameTable& table) {
  // The frames begin frames_start bytes into the stream, right after the table, and end where the
  // trailer starts.
  const std::string_view frames = attached.substr(3 + table.frames_start, attached.size() - 3 - 13 - table.frames_start);
  std::uint64_t offset = 0;
  for (const FrameRecord& record : table.frames) {
    const std::string_view frame = frames.substr(record.compressed_offset, record.compressed_size);
    // Each frame must start where the previous one ended, so that no gap or overlap hides between
    // them.
    EXPECT_EQ(record.compressed_offset, offset);
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), record.compressed_size);
    ZSTD_frameHeader header{};
    ASSERT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
    EXPECT_EQ(header.frameContentSize, record.decoded_size);
    EXPECT_EQ(header.dictID, 0u);
    EXPECT_EQ(header.checksumFlag, 1u);
    // The record's checksum must equal the frame's last four bytes, read little-endian.
    EXPECT_EQ(record.checksum, little_endian_u32(frame, frame.size() - 4));
    offset += record.compressed_size;
  }
  EXPECT_EQ(offset, frames.size()) << "bytes between the last frame and the trailer";
}

class IndependentFrames : public ::testing::Test {
 protected:
  // Writes the files and packs them as osvari-pack would, with frames of `frame_size` bytes.
  std::string pack(const std::vector<FileEntry>& files, std::uint32_t frame_size, int threads = 1) {
    // A numbered folder per call keeps one pack's inputs from overwriting another's.
    const fs::path inputs = folder / "in" / std::to_string(packed_++);
    std::vector<pack::PackEntry> entries;
    for (const FileEntry& file : files) {
      write_file(inputs / file.name, file.contents);
      entries.push_back({utf16(file.name), inputs / file.name, file.contents.size()});
    }
    std::string attached;
    // frame_decoded_size is the target for each frame's decoded bytes; the writer hands the
    // attached data to the callback piece by piece.
    pack::write_attached_data(entries, {.level = 3, .threads = threads, .frame_decoded_size = frame_size},
                              [&](std::string_view bytes) { attached.append(bytes); });
    return attached;
  }

  PackRun verify(const std::string& attached, const char* threads = "1") {
    // Every call overwrites the same app.bin, so a following --extract of app.bin reads what was
    // last verified.
    write_file(folder / "app.bin", attached);
    return run_pack({"--verify", "--threads", threads, (folder / "app.bin").string()});
  }

  TemporaryFolder folder;
  int packed_ = 0;
};

TEST_F(IndependentFrames, CutsAtEntriesPastThreeQuartersElseInsideContentsAndReadsBack) {
  // At 64-byte frames: "app.dll" has a 24-byte header, "b.txt" 20, "empty.bin" 28, "c" 12, the
  // terminator 2. A cut at an entry boundary needs 48 bytes in the frame.
  constexpr std::uint32_t none = no_entry_header;
  // Example, "a header that carries the frame past its target": app.dll ends at 24 + 20 = 44,
  // short of 48. The 46-byte header of "long_name_here.txt" therefore joins the frame and ends it
  // at 90. The next frame holds "abc" and then the terminator at its byte 3, giving {5, 3}.
  const struct {
    const char* description;
    std::vector<FileEntry> files;
    std::vector<FrameShape> frames;
  } cases[] = {
      {"an entry header at a frame's start",
       {{"app.dll", patterned(40, 1)}, {"b.txt", "bbbb"}},
       {{64, 0}, {26, 0}}},
      {"a file across several frames", {{"app.dll", patterned(200, 2)}}, {{64, 0}, {64, none}, {64, none}, {34, 32}}},
      {"an empty file at a boundary",
       {{"app.dll", patterned(40, 3)}, {"empty.bin", ""}, {"c", "x"}},
       {{64, 0}, {43, 0}}},
      {"a cut at an entry past three quarters", {{"app.dll", patterned(30, 4)}, {"b.txt", "b"}}, {{54, 0}, {23, 0}}},
      {"the last frame holding only the terminator", {{"app.dll", patterned(24, 5)}}, {{48, 0}, {2, 0}}},
      {"a header that carries the frame past its target",
       {{"app.dll", patterned(20, 6)}, {"long_name_here.txt", "abc"}},
       {{90, 0}, {5, 3}}},
  };
  // Example, "a file across several frames": 24 + 200 = 224 bytes plus the 2-byte terminator make
  // 226. That is three full frames and 34 bytes more, with the terminator starting 224 - 192 = 32
  // bytes into the last frame.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    const std::string attached = pack(test.files, 64);
    const FrameTable table = table_of(attached);
    std::vector<FrameShape> shapes;
    std::uint64_t stream_offset = 0;
    // Frames must cover the stream in order: each record's stream_offset equals the sum of the
    // decoded sizes before it.
    for (const FrameRecord& record : table.frames) {
      shapes.push_back({record.decoded_size, record.first_entry});
      EXPECT_EQ(record.stream_offset, stream_offset);
      stream_offset += record.decoded_size;
    }
    EXPECT_EQ(shapes, test.frames);
    EXPECT_TRUE(table.checksummed);
    expect_frames_as_listed(attached, table);

    const PackRun verified = verify(attached);
    EXPECT_EQ(verified.exit_code, 0) << verified.errors;
    EXPECT_NE(verified.output.find("checksum verified"), std::string::npos) << verified.output;
    const fs::path extracted = folder / "out" / test.description;
    // Each case extracts into its own folder named by its description, from the app.bin that
    // verify just wrote.
    const PackRun extract = run_pack({"--extract", extracted.string(), (folder / "app.bin").string()});
    ASSERT_EQ(extract.exit_code, 0) << extract.errors;
    for (const FileEntry& file : test.files) EXPECT_EQ(read_file(extracted / file.name), file.contents) << file.name;
  }
}

TEST_F(IndependentFrames, RefusesAFrameSizeAReaderCouldNotHold) {
  // A frame may outgrow its target by an entry header, and a reader holds at most 32 MiB.
  for (const std::uint32_t size : {0u, max_frame_decoded_size / 2 + 1}) {
    EXPECT_THROW(pack({{"app.dll", "x"}}, size), pack::CompressionError) << size;
  }
  // Exactly half is accepted, and a one-byte file fits in a single frame.
  EXPECT_EQ(table_of(pack({{"app.dll", "x"}}, max_frame_decoded_size / 2)).frames.size(), 1u);
}

TEST_F(IndependentFrames, GivesTheSameBytesOnOneThreadAsOnFour) {
  const std::vector<FileEntry> files = {
      {"app.dll", patterned(5000, 1)}, {"a.bin", std::string(3000, 'a')}, {"b.bin", patterned(7001, 2)}};
  const std::string one = pack(files, 64, 1);
  const std::string four = pack(files, 64, 4);
  // 15001 decoded bytes at 64 per frame give over 200 frames, so the four threads have many frames
  // they could finish out of order.
  EXPECT_GT(table_of(one).frames.size(), 200u);
  EXPECT_TRUE(one == four) << "the thread count changed the bytes";
  const PackRun verified = verify(four, "4");
  EXPECT_EQ(verified.exit_code, 0) << verified.errors;
  // 15001 is 5000 + 3000 + 7001, the three contents sizes.
  EXPECT_NE(verified.output.find("3 entries, 15001 bytes, checksum verified"), std::string::npos) << verified.output;
}

TEST_F(IndependentFrames, RefusesAFrameTableThatDoesNotDescribeTheFramesWithOneLine) {
  // Four frames, {64, 0}, {64, none}, {64, none}, {34, 32}, and the table right after the header:
  // its record head at byte 11, the records from byte 23, 32 bytes each.
  const std::string good = pack({{"app.dll", patterned(200, 2)}}, 64);
  ASSERT_EQ(table_of(good).frames.size(), 4u);
  // Each record is 32 bytes, starting at byte 23. The cases touch the field at 0 (8 bytes,
  // compressed offset), 8 (4 bytes, compressed size), 12 (4 bytes, decoded size), 24 (4 bytes,
  // first entry) and 28 (checksum).
  const auto record = [](std::size_t frame, std::size_t field) { return 23 + 32 * frame + field; };
  // Each case damages its own copy of good, so no case affects another.
  const auto changed = [&](auto change) {
    std::string bytes = good;
    change(bytes);
    return bytes;
  };
  const auto set = [](std::string& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
    store_little_endian(bytes, at, value, size);
  };
  const auto field = [&](std::size_t at, std::size_t size) { return little_endian_value(std::string_view(good).substr(at, size)); };
  // Drops the 13-byte trailer, appends an empty frame the table does not list, and adds a trailer
  // for the longer data.
  const std::string extra_frame = [&] {
    std::string bytes = good.substr(0, good.size() - 13);
    bytes += pack::compress_independent_frame("", {.level = 3});
    return bytes + pack::trailer_for(bytes.size());
  }();
  const struct {
    const char* description;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"wrong version", changed([&](std::string& b) { b[15] = 2; }), "the frame table is damaged"},
      {"offset past the data", changed([&](std::string& b) { set(b, record(3, 0), 1ull << 40, 8); }),
       "the frame table is damaged"},
      {"overlapping offsets", changed([&](std::string& b) { set(b, record(1, 0), 0, 8); }), "the frame table is damaged"},
      {"decoded sizes that do not add up", changed([&](std::string& b) { set(b, record(0, 12), 63, 4); }),
       "the frame table is damaged"},
      {"frame count too large", changed([&](std::string& b) { set(b, 19, 5, 4); }), "the frame table is damaged"},
      {"content size other than listed", changed([&](std::string& b) { set(b, record(3, 12), 35, 4); }),
       "frame 4 of 4 holds 34 decoded bytes, the frame table says 35"},
      {"compressed size other than listed",
       changed([&](std::string& b) {
         set(b, record(0, 8), field(record(0, 8), 4) + 1, 4);
         // Frame 1's size grows by one byte in the table, and the later offsets move by one as
         // well. The table thus stays consistent, and only frame 1's actual length disagrees.
         for (std::size_t frame = 1; frame < 4; ++frame) set(b, record(frame, 0), field(record(frame, 0), 8) + 1, 8);
       }),
       "frame 1 of 4 is not " + std::to_string(field(record(0, 8), 4) + 1) + " compressed bytes long"},
      {"first entry wrong", changed([&](std::string& b) { set(b, record(1, 24), 5, 4); }),
       "the first entry header in frame 2 of 4 begins nowhere, the frame table says at byte 5"},
      {"first entry missing", changed([&](std::string& b) { set(b, record(3, 24), no_entry_header, 4); }),
       "the first entry header in frame 4 of 4 begins at byte 32, the frame table says nowhere"},
      {"checksum differs", changed([&](std::string& b) { b[record(2, 28)] ^= 1; }),
       "frame 3 of 4 ends with another checksum than the frame table gives"},
      {"an extra frame after the last", extra_frame, "a frame follows the last one the frame table lists"},
      {"a later frame's problem decoded first",
       changed([&](std::string& b) {
         set(b, record(1, 24), 5, 4);
         // Two problems at once: frame 2's wrong first entry and frame 3's flipped checksum. Only
         // frame 2's problem may be reported, even when three threads decode frame 3 first.
         b[record(2, 28)] ^= 1;
       }),
       "the first entry header in frame 2 of 4 begins nowhere"},
  };
  for (const auto& test : cases) {
    // Frames are decoded side by side, but a problem is told in its frame's turn.
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(std::string(test.description) + ", threads " + threads);
      const PackRun run = verify(test.bytes, threads);
      EXPECT_EQ(run.exit_code, 1);
      // Each error starts with the tool name and the file path, and the next check requires it to
      // be a single line.
      EXPECT_TRUE(run.errors.starts_with("osvari-pack: " + (folder / "app.bin").string() + ": ")) << run.errors;
      EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
  }
}

TEST_F(IndependentFrames, ListsFromTheFramesWhereEntryHeadersBeginAlone) {
  // A file across four frames: the two in its middle hold no entry header, so --list leaves a
  // damaged checksum in one of them to --verify.
  const std::string good = pack({{"app.dll", patterned(200, 2)}}, 64);
  const FrameTable table = table_of(good);
  ASSERT_EQ(table.frames.size(), 4u);
  std::string damaged = good;
  const FrameRecord& middle = table.frames[1];
  // The frame's last byte is part of its checksum, so only decoding that frame can notice the
  // change.
  damaged[3 + table.frames_start + middle.compressed_offset + middle.compressed_size - 1] ^= 1;
  write_file(folder / "damaged.bin", damaged);
  // The listing still succeeds, so --list never decodes this middle frame, while --verify below
  // fails on it.
  const PackRun listed = run_pack({"--list", (folder / "damaged.bin").string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  EXPECT_EQ(listed.output, "           200  app.dll\n           200  total in 1 entry\n");
  EXPECT_EQ(verify(damaged).exit_code, 1);

  // A header that runs across a frame boundary, which osvari-pack never writes but may be read:
  // "app.dll" (24-byte header, 10 bytes), "b.txt" (20-byte header from byte 34, "bb"), the
  // terminator at byte 56; cut at byte 40.
  std::string decoded;
  pack::append_entry_prefix(decoded, u"app.dll", 10);
  decoded += "0123456789";
  pack::append_entry_prefix(decoded, u"b.txt", 2);
  decoded += "bb";
  pack::append_terminator(decoded);
  const std::string first = pack::compress_independent_frame(decoded.substr(0, 40), {.level = 3});
  const std::string second = pack::compress_independent_frame(decoded.substr(40), {.level = 3});
  FrameTable split;
  split.checksummed = true;
  // The first frame starts with app.dll's header, so its first entry is 0.
  split.frames.push_back({0, static_cast<std::uint32_t>(first.size()), 40, 0, 0, little_endian_u32(first, first.size() - 4)});
  // The stream is 24 + 10 + 20 + 2 + 2 = 58 bytes, so 18 remain from byte 40. The "b.txt" header
  // began at 34, before the cut, so the first header beginning here is the terminator at 56, byte
  // 16 of the frame.
  split.frames.push_back({first.size(), static_cast<std::uint32_t>(second.size()), 18, 40, 16,
                          little_endian_u32(second, second.size() - 4)});
  const std::string across = pack::wrap_attached_data(pack::frame_table_frame(split) + first + second);
  write_file(folder / "across.bin", across);
  const PackRun across_listed = run_pack({"--list", (folder / "across.bin").string()});
  EXPECT_EQ(across_listed.exit_code, 0) << across_listed.errors;
  EXPECT_EQ(across_listed.output, "            10  app.dll\n             2  b.txt\n            12  total in 2 entries\n");
  EXPECT_EQ(verify(across).exit_code, 0) << verify(across).errors;
}

TEST_F(IndependentFrames, ReadsAStreamPackedBeforeFrameTablesInOrder) {
  const std::string fixture = std::string(OSVARI_FIXTURES_DIR) + "/serial_stream.attached";
  const PackRun listed = run_pack({"--list", fixture});
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  // The total adds up: 86141 + 0 + 85800 + 5242904 + 69 = 5414914.
  EXPECT_EQ(listed.output,
            "         86141  importing_app.dll\n"
            "             0  empty.bin\n"
            "         85800  imported_value.dll\n"
            "       5242904  large.log\n"
            "            69  notes.txt\n"
            "       5414914  total in 5 entries\n");
  const PackRun verified = run_pack({"--verify", fixture});
  EXPECT_EQ(verified.exit_code, 0) << verified.errors;
  EXPECT_NE(verified.output.find("5 entries, 5414914 bytes, checksum verified"), std::string::npos) << verified.output;
  const PackRun extracted = run_pack({"--extract", (folder / "out").string(), fixture});
  ASSERT_EQ(extracted.exit_code, 0) << extracted.errors;
  // Extraction is checked through the one small text entry whose contents are known.
  EXPECT_EQ(read_file(folder / "out/notes.txt"), "Packed by osvari-pack before frame tables: one frame, read in order.\n");
}

}  // namespace
}  // namespace osvari::testing
