// Attached data cut into independent frames that a frame table lists: the frames are decoded on
// one thread or several, every file comes out byte for byte as from one frame read in order,
// and a table or frame that does not hold what it says fails as damaged data at the entry a
// serial reader would have been reading.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/little_endian.h"
#include "base/shared_state.h"
#include "payload/attached_data_reader.h"
#include "payload/frame_table.h"
#include "payload/unpack.h"
#include "tests/support/payload_builder.h"
#include "tests/support/recording_disk.h"
#include "tools/pack/attached_data/frame_table_writer.h"

namespace osvari::testing {
namespace {

using Kind = UnpackFailure::Kind;

const std::string big = varied_bytes(3 * 1048576 + 5, 7);

std::vector<TestEntry> five_entries() {
  return {{u"main.dll", varied_bytes(1000, 1)},
          {u"a\\small.txt", varied_bytes(2000, 2)},
          {u"empty.txt", ""},
          {u"big.bin", big},
          {u"b\\last.txt", "0123456789"}};
}

std::map<std::wstring, std::string> expected_files(const std::vector<TestEntry>& entries) {
  std::map<std::wstring, std::string> files;
  for (const TestEntry& entry : entries) files[std::wstring(entry.name.begin(), entry.name.end())] = entry.contents;
  return files;
}

struct Layout {
  std::string label;
  std::vector<std::size_t> cuts;
};

std::vector<Layout> layouts() {
  const std::vector<std::size_t> header = entry_header_offsets(five_entries());
  const std::size_t big_start = header[3] + (7 + 1) * 2 + 8;
  return {
      {"one_frame", {}},
      {"an_entry_header_at_each_frames_start", {header[1], header[2], header[3], header[4]}},
      {"a_file_across_several_frames", {big_start + 1, big_start + 1048576, big_start + 2 * 1048576 + 3}},
      {"an_empty_file_alone_in_a_frame", {header[2], header[3]}},
      {"the_last_frame_holding_only_the_terminator", {header[5]}},
      {"a_header_cut_inside_its_name_and_its_size", {header[1] + 3, header[2] + 20}},
      {"many_small_frames", {100, 200, 300, 1000, 2000, 3000, 3030, 3050, big_start + 10}},
  };
}

struct LayoutRun {
  Layout layout;
  std::size_t threads;
};

std::vector<LayoutRun> layout_runs() {
  std::vector<LayoutRun> runs;
  for (const std::size_t threads : {1, 2, 4}) {
    for (const Layout& layout : layouts()) runs.push_back({layout, threads});
  }
  return runs;
}

struct Unpacked {
  UnpackFailure failure;
  std::map<std::wstring, std::string> files;
};

Unpacked unpack_framed(const std::string& attached, std::size_t threads = 2) {
  EXPECT_TRUE(unpack_directory().assign(recording_folder));
  set_frame_decoding_threads(threads);
  open_attached_data(as_resource(attached));
  WriteQueue queue;
  RecordingDisk disk(2);
  Unpacked result{unpack_entries(RoleKind::parent, nullptr, queue, disk.writers()), {}};
  if (!result.failure.failed()) confirm_attached_data_end();
  close_attached_data();
  set_frame_decoding_threads(0);
  for (const auto& [name, count] : disk.creations()) EXPECT_EQ(count, 1) << "created twice";
  result.files = disk.files();
  return result;
}

class FrameLayout : public ::testing::TestWithParam<LayoutRun> {};

TEST_P(FrameLayout, UnpacksEveryFileByteForByte) {
  const std::string attached = framed_attached_data_for(five_entries(), GetParam().layout.cuts);
  const Unpacked unpacked = unpack_framed(attached, GetParam().threads);
  EXPECT_EQ(unpacked.failure.kind, Kind::none);
  EXPECT_TRUE(unpacked.files == expected_files(five_entries())) << "the files differ from the entries";
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameLayout, ::testing::ValuesIn(layout_runs()), [](const auto& info) {
  return info.param.layout.label + "_on_" + std::to_string(info.param.threads) + "_threads";
});

// A frame or record changed after the table was made; `entry` is the one being read when the
// damage shows.
struct Damage {
  std::string label;
  std::vector<TestEntry> entries;
  std::vector<std::size_t> cuts;
  void (*change)(FramedParts&);
  Kind kind;
  std::uint64_t entry;
};

std::vector<std::size_t> cuts_at_headers() {
  const std::vector<std::size_t> header = entry_header_offsets(five_entries());
  return {header[1], header[3], header[3] + 5000, header[4]};
}

void change_checksum_of_frame_2(FramedParts& parts) { parts.table.frames[2].checksum ^= 1; }
void flip_a_byte_of_frame_2(FramedParts& parts) {
  std::string& frame = parts.frames[2];
  frame[frame.size() / 2] = static_cast<char>(frame[frame.size() / 2] ^ 0x21);
}
void claim_no_header_in_frame_1(FramedParts& parts) { parts.table.frames[1].first_entry = no_entry_header; }
void claim_a_later_header_in_frame_1(FramedParts& parts) { parts.table.frames[1].first_entry += 2; }
void claim_a_header_in_frame_3(FramedParts& parts) { parts.table.frames[3].first_entry = 4; }
void drop_the_checksum_of_frame_0(FramedParts& parts) {
  // The same bytes compressed again without a checksum, the table left as it was.
  parts.frames[0].resize(parts.frames[0].size() - 4);
  parts.frames[0][4] = static_cast<char>(parts.frames[0][4] & ~0x04);
  const auto shorter = static_cast<std::uint32_t>(parts.frames[0].size());
  const std::uint32_t lost = parts.table.frames[0].compressed_size - shorter;
  parts.table.frames[0].compressed_size = shorter;
  for (std::size_t i = 1; i < parts.table.frames.size(); ++i) parts.table.frames[i].compressed_offset -= lost;
}
void swap_frames_1_and_2(FramedParts& parts) {
  // Both frames are whole and checksummed, but hold other bytes than their records say.
  std::swap(parts.frames[1], parts.frames[2]);
  const std::uint64_t second = parts.table.frames[1].compressed_offset;
  std::swap(parts.table.frames[1].checksum, parts.table.frames[2].checksum);
  std::swap(parts.table.frames[1].compressed_size, parts.table.frames[2].compressed_size);
  parts.table.frames[2].compressed_offset = second + parts.table.frames[1].compressed_size;
}
void repeat_a_name_before_the_damage(FramedParts& parts) { flip_a_byte_of_frame_2(parts); }

std::vector<TestEntry> with_a_repeated_name() {
  std::vector<TestEntry> entries = five_entries();
  entries[1].name = u"MAIN.dll";
  return entries;
}

std::vector<Damage> damages() {
  return {
      {"the_tables_checksum_differs", five_entries(), cuts_at_headers(), change_checksum_of_frame_2, Kind::decode, 3},
      {"a_frame_fails_its_own_checksum", five_entries(), cuts_at_headers(), flip_a_byte_of_frame_2, Kind::decode, 3},
      {"a_frame_without_the_checksum_the_table_promises", five_entries(), cuts_at_headers(),
       drop_the_checksum_of_frame_0, Kind::decode, 0},
      {"a_header_where_the_table_says_none", five_entries(), cuts_at_headers(), claim_no_header_in_frame_1,
       Kind::decode, 1},
      {"a_header_elsewhere_than_the_table_says", five_entries(), cuts_at_headers(), claim_a_later_header_in_frame_1,
       Kind::decode, 1},
      // Seen as the frame is left, before the next entry's header.
      {"no_header_where_the_table_says_one", five_entries(), cuts_at_headers(), claim_a_header_in_frame_3,
       Kind::decode, 4},
      {"frames_that_hold_other_bytes_than_listed", five_entries(), cuts_at_headers(), swap_frames_1_and_2,
       Kind::decode, 1},
      {"an_earlier_repeated_name_is_reported_first", with_a_repeated_name(), cuts_at_headers(),
       repeat_a_name_before_the_damage, Kind::repeated_name, 1},
  };
}

class DamagedFrames : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedFrames, FailAsDamagedDataAtTheEntryBeingRead) {
  const Damage& test = GetParam();
  FramedParts parts = framed_parts(test.entries, test.cuts);
  test.change(parts);
  const std::string attached = assemble_framed(parts);
  for (const std::size_t threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const Unpacked unpacked = unpack_framed(attached, threads);
    EXPECT_EQ(unpacked.failure.kind, test.kind);
    EXPECT_EQ(unpacked.failure.entry, test.entry);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFrames, ::testing::ValuesIn(damages()),
                         [](const auto& info) { return info.param.label; });

// Records as the packing tool writes them for a stream of `sizes`, each frame 9 bytes or more
// compressed.
FrameTable table_of(std::initializer_list<std::uint32_t> sizes) {
  FrameTable table;
  table.checksummed = true;
  std::uint64_t offset = 0;
  std::uint64_t stream = 0;
  for (const std::uint32_t size : sizes) {
    table.frames.push_back({.compressed_offset = offset, .compressed_size = 20, .decoded_size = size,
                            .stream_offset = stream, .first_entry = stream == 0 ? 0 : no_entry_header});
    offset += 20;
    stream += size;
  }
  return table;
}

struct TableCase {
  std::string label;
  std::string stream;  // the compressed stream: skippable frames, then 100 bytes for the frames
  FrameTableStatus status;
};

std::string table_bytes(const FrameTable& table) { return pack::frame_table_frame(table); }

std::string with_byte(std::string bytes, std::size_t index, unsigned char value) {
  bytes[index] = static_cast<char>(value);
  return bytes;
}

std::vector<TableCase> table_cases() {
  const std::string frames(100, 'f');
  const std::string good = table_bytes(table_of({50, 60, 70}));
  const auto changed = [&](void (*change)(FrameTable&)) {
    FrameTable table = table_of({50, 60, 70});
    change(table);
    return table_bytes(table) + frames;
  };
  const std::string other_record("\x5C\x2A\x4D\x18\x06\x00\x00\x00OSVA\x01\x01", 14);
  const std::string no_frames("\x5C\x2A\x4D\x18\x0C\x00\x00\x00OSVF\x01\x01\x00\x00\x00\x00\x00\x00", 20);
  return {
      {"a_table_of_three_frames", good + frames, FrameTableStatus::present},
      {"after_another_skippable_frame", other_record + good + frames, FrameTableStatus::present},
      {"no_skippable_frame", frames, FrameTableStatus::absent},
      {"an_unknown_version", with_byte(good, 12, 2) + frames, FrameTableStatus::malformed},
      {"an_unknown_flag", with_byte(good, 13, 3) + frames, FrameTableStatus::malformed},
      {"a_record_size_that_is_not_the_count_s", with_byte(good, 4, static_cast<unsigned char>(good[4] - 1)) + frames,
       FrameTableStatus::malformed},
      {"no_frames", no_frames + frames, FrameTableStatus::malformed},
      {"frames_past_the_data", good + frames.substr(0, 59), FrameTableStatus::malformed},
      {"overlapping_frames", changed([](FrameTable& t) { t.frames[2].compressed_offset -= 1; }),
       FrameTableStatus::malformed},
      {"a_gap_between_frames", changed([](FrameTable& t) { t.frames[1].compressed_offset += 1; }),
       FrameTableStatus::malformed},
      {"decoded_sizes_that_do_not_add_up", changed([](FrameTable& t) { t.frames[2].stream_offset += 1; }),
       FrameTableStatus::malformed},
      {"an_empty_frame", changed([](FrameTable& t) { t.frames[1].decoded_size = 0; }), FrameTableStatus::malformed},
      {"a_frame_larger_than_a_reader_holds",
       changed([](FrameTable& t) { t.frames[2].decoded_size = max_frame_decoded_size + 1; }),
       FrameTableStatus::malformed},
      {"a_header_past_its_frame", changed([](FrameTable& t) { t.frames[1].first_entry = 60; }),
       FrameTableStatus::malformed},
      {"a_stream_that_does_not_open_with_a_header", changed([](FrameTable& t) { t.frames[0].first_entry = 1; }),
       FrameTableStatus::malformed},
      {"a_frame_smaller_than_any_frame", changed([](FrameTable& t) {
         t.frames[1].compressed_size = 8;
         t.frames[2].compressed_offset = 28;
       }),
       FrameTableStatus::malformed},
  };
}

class FrameTableRecord : public ::testing::TestWithParam<TableCase> {};

TEST_P(FrameTableRecord, IsReadOnlyWhenItsFramesCanBeThere) {
  const std::string& stream = GetParam().stream;
  const FrameTableResult result =
      read_frame_table(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  EXPECT_EQ(result.status, GetParam().status);
  if (result.status == FrameTableStatus::present) {
    EXPECT_EQ(result.table.frames.size(), 3u);
    EXPECT_EQ(result.table.frames_start, stream.size() - 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameTableRecord, ::testing::ValuesIn(table_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(FrameTableRecord, TooManyFramesAreRefusedBeforeAnyIsRead) {
  std::string stream = table_bytes(table_of({50}));
  // The count field says one more than the reader takes; the size agrees with it.
  const std::uint64_t count = max_frame_count + 1;
  stream.replace(16, 4, std::string{static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF),
                                    static_cast<char>((count >> 16) & 0xFF), 0});
  const std::uint64_t size = frame_table_head_size + count * frame_table_record_size;
  stream.replace(4, 4, std::string{static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                                   static_cast<char>((size >> 16) & 0xFF), static_cast<char>((size >> 24) & 0xFF)});
  stream.resize(8 + size + 100, 'f');
  const FrameTableResult result =
      read_frame_table(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
  EXPECT_EQ(result.status, FrameTableStatus::malformed);
}

TEST(FramedUnpacking, AStopEndsEveryDecodingThreadAndFailsTheReads) {
  std::vector<TestEntry> entries = five_entries();
  for (int i = 0; i < 6; ++i) entries.push_back({u"more" + std::u16string(1, static_cast<char16_t>(u'0' + i)), big});
  const std::size_t stream_size = decoded_stream(entries).size();
  std::vector<std::size_t> cuts;
  for (std::size_t at = 65536; at < stream_size; at += 65536) cuts.push_back(at);
  const std::string attached = framed_attached_data_for(entries, cuts);
  set_frame_decoding_threads(3);
  open_attached_data(as_resource(attached));
  decode_attached_frames_in_parallel();
  std::string first(1000, '\0');
  ASSERT_TRUE(try_read_attached_data(first.data(), first.size()));
  std::thread stopper([] { stop_attached_data_decoding(); });
  stopper.join();
  std::string rest(2'000'000, '\0');
  EXPECT_FALSE(try_read_attached_data(rest.data(), rest.size())) << "read on after the stop";
  close_attached_data();
  set_frame_decoding_threads(0);
}

}  // namespace
}  // namespace osvari::testing
