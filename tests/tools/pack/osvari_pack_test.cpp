// osvari-pack run as a program: what it writes, and what it refuses.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader, for the window and the flags
#include <zstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <functional>

#include "base/little_endian.h"
#include "payload/application_kind.h"
#include "payload/cache_index.h"
#include "payload/frame_table.h"
#include "tests/tools/pack/support/pack_test_support.h"
#include "tests/tools/pack/support/pe_image_builder.h"
#include "tools/pack/attached_data/cache_index_writer.h"
#include "tools/pack/command_line/pack_feedback.h"

namespace osvari::testing {
namespace {

namespace fs = std::filesystem;

// An x86-64 console program, or one built for `machine`.
std::string program_image(std::uint16_t machine = 0x8664) {
  // Characteristics 0x0022 leave the PE DLL bit clear, so the image counts as an executable.
  // Without the subsystem written next, the pack refuses it as "not a GUI or console program", as
  // the bad-input case for that message shows.
  std::string image = build_pe_image({.machine = machine, .characteristics = 0x0022});
  // Offset 68 of the PE32+ optional header is the Subsystem field, and 3 is the console subsystem.
  put_u16(image, pe_layout::optional_header + 68, 3);
  return image;
}

// A program whose .NET runtime header (laid over the export directory) says it holds
// intermediate language only.
std::string managed_image() {
  std::string image = program_image();
  // PE32+ data directories begin 112 bytes into the optional header, at 8 bytes each (address,
  // size). Index 14 is the CLR runtime header directory.
  const std::size_t runtime_directory = pe_layout::optional_header + 112 + 14 * 8;
  put_u32(image, runtime_directory, pe_layout::export_section_address);
  // 72 bytes is the size of a CLR runtime header. It is laid over the export section, so no
  // section has to be added to the built image.
  put_u32(image, runtime_directory + 4, 72);
  // The Flags field sits 16 bytes into the runtime header, and 1 is the IL-only flag. This is what
  // makes the pack report a .NET assembly with no native entry.
  put_u32(image, pe_layout::export_section + 16, 1);
  return image;
}

// Each test gets a fresh temporary folder holding a default main library "app.dll" and an empty
// "out" folder. Every pack writes to the same out/app.bin, so each run replaces the previous
// output.
class PackProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(folder / "app.dll", build_pe_image());
    fs::create_directories(folder / "out");
  }

  // Packs the attached data alone, quietly: nothing on either stream.
  std::string pack_ok(std::vector<std::string> arguments) {
    // The two options go in front, so the caller's own options and inputs keep their order after
    // them.
    arguments.insert(arguments.begin(), {"--quiet", "--attached-data-only"});
    const PackRun run = run_pack(arguments);
    // These are EXPECTs, not ASSERTs, so a failed run still returns whatever is in the output
    // file. The caller's checks then fail on those bytes.
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, "");
    return read_file(output());
  }

  std::string output() const { return (folder / "out" / "app.bin").string(); }
  std::string path(const char* relative) const { return (folder / relative).string(); }

  TemporaryFolder folder;
};

// Checks entry order and names. The main library always comes first. Files from a folder are named
// relative to that folder, with backslash separators. A loose file takes its bare file name. The
// rest are sorted by UTF-16 code units, so "Z.txt" (0x5A) precedes "a\b.txt" (0x61), and
// "readme.md" from a separate input sorts among the folder's files.
TEST_F(PackProgram, RoundTripsNamesAndBytesInSortedOrder) {
  // Five mebibytes plus 17 bytes, filled with a seeded pattern so that misplaced bytes show as a
  // mismatch.
  const std::string big = patterned(5 * 1024 * 1024 + 17, 1);  // several read chunks and blocks
  write_file(folder / "data/a/b.txt", "bee");
  write_file(folder / "data/a/c/d.bin", big);
  write_file(folder / "data/empty.txt", "");
  write_file(folder / "data/Z.txt", "capital");
  write_file(folder / "data/\xC3\xB1" "and\xC3\xBA-\xD0\x96.txt", "non-ASCII");
  // Sorted by UTF-16 code units, U+1F600 (0xD83D 0xDE00) comes before U+FF61; UTF-8 bytes say otherwise.
  write_file(folder / "data/\xEF\xBD\xA1.txt", "halfwidth");
  write_file(folder / "data/\xF0\x9F\x98\x80.txt", "emoji");
  write_file(folder / "loose/readme.md", "read me");

  const std::string attached = pack_ok({"--level", "3", "-o", output(), path("app.dll"), path("data"),
                                        path("loose/readme.md")});
  const std::vector<DecodedEntry> entries = decode_attached_data(attached);

  const std::vector<std::pair<std::u16string, std::string>> expected = {
      {u"app.dll", build_pe_image()},
      {u"Z.txt", "capital"},
      {u"a\\b.txt", "bee"},
      {u"a\\c\\d.bin", big},
      {u"empty.txt", ""},
      {u"readme.md", "read me"},
      {u"\u00F1and\u00FA-\u0416.txt", "non-ASCII"},
      {u"\U0001F600.txt", "emoji"},
      {u"\uFF61.txt", "halfwidth"},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first) << i;
    // EXPECT_TRUE with == keeps gtest from printing a 5 MiB string when contents differ.
    EXPECT_TRUE(entries[i].contents == expected[i].second) << "contents of entry " << i;
  }
}

// --cache puts the index before the very frame a plain pack writes; decoders skip it, and it
// names that frame by its hash and lists every entry's name and size.
TEST_F(PackProgram, WithCacheWritesTheIndexBeforeTheSameFrame) {
  write_file(folder / "data/a/b.txt", "bee");
  write_file(folder / "data/big.bin", patterned(300'000, 3));
  const std::vector<std::string> inputs{path("app.dll"), path("data")};
  std::vector<std::string> plain_arguments{"--level", "3", "-o", output()};
  plain_arguments.insert(plain_arguments.end(), inputs.begin(), inputs.end());
  const std::string plain = pack_ok(plain_arguments);
  std::vector<std::string> cache_arguments = plain_arguments;
  cache_arguments.insert(cache_arguments.begin(), "--cache");
  const std::string cached = pack_ok(cache_arguments);

  // A plain pack is a 3-byte prefix, the frame, and a 13-byte trailer. Removing both ends leaves
  // exactly the bytes that --cache must reproduce after its index.
  const std::string_view frame = std::string_view(plain).substr(3, plain.size() - 3 - 13);
  ASSERT_GT(cached.size(), plain.size());
  // The cached output differs from the plain one only by the inserted index. The size difference
  // is therefore the index's length, and the index starts right after the prefix.
  const std::size_t index_size = cached.size() - plain.size();
  // The frame must be byte-for-byte the one a plain pack writes, just shifted by the index's
  // length.
  EXPECT_EQ(std::string_view(cached).substr(3 + index_size, frame.size()), frame);
  // The last 8 bytes hold a little-endian count equal to the offset at which they start. For a
  // 1,000-byte output that value is 992, so the count must grow by exactly the index's size.
  EXPECT_EQ(little_endian_value(std::string_view(cached).substr(cached.size() - 8)), cached.size() - 8);

  // The index is parsed from the first byte after the prefix, and is given only its own bytes, not
  // the frame behind them.
  const CacheIndexResult index = read_cache_index(reinterpret_cast<const unsigned char*>(cached.data()) + 3, index_size);
  ASSERT_EQ(index.status, CacheIndexStatus::present);
  const std::string id = pack::attached_data_id(frame);
  // The narrow id is widened character by character, to match the wide string the index reader
  // returns.
  EXPECT_EQ(index.index.id, std::wstring(id.begin(), id.end()));
  const std::vector<DecodedEntry> entries = decode_attached_data(cached);
  ASSERT_EQ(entries.size(), index.index.entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Index entries must match the decoded entries one for one and in the same order. Names are
    // compared by widening each wide unit to a UTF-16 unit.
    EXPECT_EQ(std::u16string(index.index.entries[i].name.begin(), index.index.entries[i].name.end()), entries[i].name);
    EXPECT_EQ(index.index.entries[i].size, entries[i].contents.size());
  }
  // Adding the index must not change what a decoder finds in the output.
  EXPECT_EQ(entries.size(), decode_attached_data(plain).size());
}

// A first input whose header says it is a program is accepted whatever its file ending. A record
// marking it as a program is written into the stream, and --list and --verify both read that
// record.
TEST_F(PackProgram, PacksAnOrdinaryProgramByItsHeaderWithTheRecordThatSaysSo) {
  // Named neither .exe nor .dll: the header decides.
  write_file(folder / "tool.bin", program_image());
  write_file(folder / "data/lib.dll", build_pe_image());
  const std::string attached = pack_ok({"-o", output(), path("tool.bin"), path("data")});

  // The application-kind record is read from the stream after the 3-byte prefix, which decoders do
  // not include.
  const auto* stream = reinterpret_cast<const unsigned char*>(attached.data()) + 3;
  EXPECT_EQ(read_application_kind(stream, attached.size() - 3), ApplicationKind::program);
  const std::vector<DecodedEntry> entries = decode_attached_data(attached);
  // The program is entry 0, and "lib.dll" takes its name relative to "data". A DLL inside a data
  // folder is just data.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, u"tool.bin");
  EXPECT_EQ(entries[0].contents, program_image());
  EXPECT_EQ(entries[1].name, u"lib.dll");

  const PackRun listed = run_pack({"--list", output()});
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  EXPECT_NE(listed.output.find("the first entry is a program, which the launcher starts itself\n"), std::string::npos)
      << listed.output;
  const PackRun verified = run_pack({"--verify", output()});
  EXPECT_EQ(verified.exit_code, 0) << verified.errors;
  EXPECT_TRUE(verified.output.starts_with("OK: ")) << verified.output;

  // With the cache index first, the record follows it and both are read.
  const std::string cached = pack_ok({"--cache", "-o", output(), path("tool.bin")});
  const auto* cached_stream = reinterpret_cast<const unsigned char*>(cached.data()) + 3;
  EXPECT_EQ(read_application_kind(cached_stream, cached.size() - 3), ApplicationKind::program);
  EXPECT_EQ(read_cache_index(cached_stream, cached.size() - 3).status, CacheIndexStatus::present);
  EXPECT_EQ(run_pack({"--verify", output()}).exit_code, 0);

  // A main library's data carries no record: it reads as it always did.
  const std::string library = pack_ok({"-o", output(), path("app.dll")});
  EXPECT_EQ(read_application_kind(reinterpret_cast<const unsigned char*>(library.data()) + 3, library.size() - 3),
            ApplicationKind::library);
  // The listing must not mention a program at all for library data.
  EXPECT_EQ(run_pack({"--list", output()}).output.find("program"), std::string::npos);
}

// With --program, a whole folder is packed with paths relative to it, and the named file is moved
// to the front. The remaining entries stay in code-unit order: "README" (0x52) before
// "bin\zlib.dll" (0x62) before "lib\...".
TEST_F(PackProgram, PacksAFolderAsItLiesWithTheNamedProgramFirstByItsPathThere) {
  write_file(folder / "tcl/bin/tclsh.exe", program_image());
  write_file(folder / "tcl/bin/zlib.dll", build_pe_image());
  write_file(folder / "tcl/lib/tcl8.6/init.tcl", "set x 1");
  write_file(folder / "tcl/README", "read me");
  // The path inside the folder may be written with either separator, and with "." in it.
  for (const char* program : {"bin/tclsh.exe", "bin\\tclsh.exe", "./bin/tclsh.exe"}) {
    SCOPED_TRACE(program);
    const std::string attached = pack_ok({"-o", output(), "--program", program, path("tcl")});
    const auto* stream = reinterpret_cast<const unsigned char*>(attached.data()) + 3;
    EXPECT_EQ(read_application_kind(stream, attached.size() - 3), ApplicationKind::program);
    const std::vector<DecodedEntry> entries = decode_attached_data(attached);
    ASSERT_EQ(entries.size(), 4u);
    // This name comes first even though "README" would sort before it.
    EXPECT_EQ(entries[0].name, u"bin\\tclsh.exe");
    EXPECT_EQ(entries[0].contents, program_image());
    EXPECT_EQ(entries[1].name, u"README");
    EXPECT_EQ(entries[2].name, u"bin\\zlib.dll");
    EXPECT_EQ(entries[3].name, u"lib\\tcl8.6\\init.tcl");
    EXPECT_EQ(entries[3].contents, "set x 1");
  }

  const PackRun listed = run_pack({"--list", output()});
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
  // --list prints entries in stored order, each on a line indented by two spaces.
  EXPECT_TRUE(listed.output.find("  bin\\tclsh.exe\n") < listed.output.find("  README\n")) << listed.output;
  EXPECT_EQ(run_pack({"--verify", output()}).exit_code, 0);
  // --extract takes the target folder first and then the packed file. Backslash names come back as
  // nested folders.
  const PackRun extracted = run_pack({"--extract", path("unpacked"), output()});
  EXPECT_EQ(extracted.exit_code, 0) << extracted.errors;
  EXPECT_EQ(read_file(folder / "unpacked/bin/tclsh.exe"), program_image());
  EXPECT_EQ(read_file(folder / "unpacked/lib/tcl8.6/init.tcl"), "set x 1");

  // With the cache index, the index names the program first as well.
  const std::string cached = pack_ok({"--cache", "-o", output(), "--program", "bin/tclsh.exe", path("tcl")});
  // The decoder reads the cached output with the program still first.
  EXPECT_EQ(decode_attached_data(cached).front().name, u"bin\\tclsh.exe");
  EXPECT_EQ(run_pack({"--verify", output()}).exit_code, 0);
}

// 255 is a common limit on one path component's length, so four nested components are used to
// reach the 1023-unit name limit exactly.
TEST_F(PackProgram, AcceptsADirectoryGivenWithATrailingSlashAndNamesOf1023Units) {
  const std::string long_name(255, 'x');
  // 4 * 255 + 3 separators = 1023 code units.
  write_file(folder / "data" / long_name / long_name / long_name / long_name, "deep");
  const std::vector<DecodedEntry> entries =
      decode_attached_data(pack_ok({"--level", "1", "-o", output(), path("app.dll"), path("data") + "/"}));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name.size(), 1023u);
  EXPECT_EQ(entries[1].contents, "deep");
}

// The same input is packed with 1, 2 and 3 threads. The layout is checked each time: prefix, a
// frame table, one zstd frame with a checksum and content size but no dictionary, and the trailer.
// All three outputs must also be identical.
TEST_F(PackProgram, WritesAFrameTableThenChecksummedFramesWithTheirSizeAndNoDictionary) {
  write_file(folder / "data/file.bin", patterned(300000, 2));
  std::vector<std::string> outputs;
  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    const std::string attached = pack_ok({"--threads", threads, "-o", output(), path("app.dll"), path("data")});
    // The 3 bytes of prefix and 13 bytes of trailer must be present, plus at least 6 bytes of
    // stream.
    ASSERT_GT(attached.size(), 3u + 6u + 13u);
    EXPECT_EQ(attached.substr(0, 3), "KAY");
    // The stream's first 4 bytes are cache_index_frame_magic in little-endian order, even without
    // --cache. The frame table's "OSVF" tag sits 8 bytes into the stream, at file offset 11.
    EXPECT_EQ(little_endian_value(std::string_view(attached).substr(3, 4)), cache_index_frame_magic);
    EXPECT_EQ(attached.substr(11, 4), "OSVF");
    const auto* stream = reinterpret_cast<const unsigned char*>(attached.data()) + 3;
    // The frame table reader is given the stream with both prefix and trailer removed.
    const std::size_t stream_size = attached.size() - 3 - 13;
    const FrameTableResult found = read_frame_table(stream, stream_size);
    ASSERT_EQ(found.status, FrameTableStatus::present);
    EXPECT_TRUE(found.table.checksummed);
    ASSERT_EQ(found.table.frames.size(), 1u);  // 300 KB is far below a frame's target
    const FrameRecord& frame = found.table.frames.front();
    // The table, then one frame, must fill the stream exactly. Any extra byte between or after
    // them fails this check.
    EXPECT_EQ(found.table.frames_start + frame.compressed_size, stream_size) << "not the table and one frame";
    ZSTD_frameHeader header{};
    // ZSTD_getFrameHeader returns 0 when the given bytes hold a complete header.
    ASSERT_EQ(ZSTD_getFrameHeader(&header, stream + found.table.frames_start, frame.compressed_size), 0u);
    EXPECT_EQ(header.frameType, ZSTD_frame);
    EXPECT_EQ(header.frameContentSize, frame.decoded_size);
    EXPECT_EQ(header.dictID, 0u);
    EXPECT_EQ(header.checksumFlag, 1u);
    // A frame that decodes to 300,000 bytes may use a window of at most bit_ceil(300,000) =
    // 524,288 bytes.
    EXPECT_LE(header.windowSize, std::bit_ceil(std::uint64_t{frame.decoded_size})) << "a window larger than the frame";

    const std::string_view trailer = std::string_view(attached).substr(attached.size() - 13);
    // The trailer is 5 zero bytes followed by an 8-byte little-endian offset. That offset equals
    // the file size minus 8, as checked in the cache test.
    EXPECT_EQ(trailer.substr(0, 5), std::string_view("\0\0\0\0\0", 5));
    EXPECT_EQ(little_endian_value(trailer.substr(5)), attached.size() - 8);
    EXPECT_EQ(decode_attached_data(attached).size(), 2u);
    outputs.push_back(attached);
  }
  // The compressed bytes must not depend on how many threads did the work.
  EXPECT_TRUE(outputs[0] == outputs[1] && outputs[1] == outputs[2]) << "the thread count changed the bytes";
}

// Inputs are merged and sorted before anything is written, so swapping the order of a folder and a
// loose file must give the same bytes.
TEST_F(PackProgram, GivesIdenticalBytesWhateverTheOrderOfInputs) {
  write_file(folder / "data/one.txt", "1");
  write_file(folder / "data/sub/two.txt", patterned(70000, 3));
  write_file(folder / "other/three.txt", "3");
  const std::string first =
      pack_ok({"--level", "5", "-o", output(), path("app.dll"), path("data"), path("other/three.txt")});
  const std::string second =
      pack_ok({"--level", "5", "-o", output(), path("app.dll"), path("other/three.txt"), path("data")});
  EXPECT_TRUE(first == second);
  // The four entries are app.dll, one.txt, sub\two.txt and three.txt.
  EXPECT_EQ(decode_attached_data(first).size(), 4u);
}

TEST_F(PackProgram, PacksTheMainLibraryAloneAndReplacesAnOldOutput) {
  // A stale file stands where the output goes, to show that it is replaced.
  write_file(output(), "stale contents");
  const std::vector<DecodedEntry> entries = decode_attached_data(pack_ok({"--output", output(), path("app.dll")}));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"app.dll");
  // Only app.bin remains in "out", so no temporary or leftover file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "out"), fs::directory_iterator()), 1);
}

TEST_F(PackProgram, TakesTheMainLibraryWhateverTheLetterCaseOfItsDllEnding) {
  // Each name is a new file in the same folder, packed alone. The ".dll" test ignores letter case,
  // while the entry keeps the name exactly as written.
  for (const char* name : {"APP.DLL", "App.Dll", "lib.dLl"}) {
    SCOPED_TRACE(name);
    write_file(folder / name, build_pe_image());
    const std::vector<DecodedEntry> entries = decode_attached_data(pack_ok({"-o", output(), path(name)}));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, utf16(name));
  }
}

TEST_F(PackProgram, PrintsUsageForHelp) {
  // Usage goes to standard output with exit code 0, and nothing goes to standard error.
  const PackRun run = run_pack({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.output.find("Usage: osvari-pack"), std::string::npos);
  EXPECT_NE(run.output.find("--output FILE"), std::string::npos);
  EXPECT_EQ(run.errors, "");
}

// Without --quiet, the pack's only words go to standard error. This is one summary line giving the
// entry count, sizes, ratio, frame count and time.
TEST_F(PackProgram, EndsWithOneSummaryLineUnlessQuiet) {
  write_file(folder / "data/one.txt", std::string(4096, 'a'));
  write_file(folder / "data/two.txt", "");
  const PackRun run = run_pack({"--attached-data-only", "--level", "3", "-o", output(), path("app.dll"), path("data")});
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.output, "");
  // Not a terminal: no progress, only "N entries, IN in, OUT compressed (RATIO%) in N frames, TIME s".
  const std::string input = pack::human_size(build_pe_image().size() + 4096);
  // The compressed size is the whole output file, formatted by the same human_size the tool uses.
  const std::string written = pack::human_size(fs::file_size(output()));
  const std::string prefix = "osvari-pack: 3 entries, " + input + " in, " + written + " compressed (";
  EXPECT_TRUE(run.errors.starts_with(prefix)) << run.errors << "expected: " << prefix;
  // With a single frame, the summary says "frame", not "frames".
  EXPECT_NE(run.errors.find("%) in 1 frame, "), std::string::npos) << run.errors;
  EXPECT_TRUE(run.errors.ends_with(" s\n")) << run.errors;
  // Captured streams are not terminals, so no carriage-return progress line may appear.
  EXPECT_EQ(run.errors.find('\r'), std::string::npos);
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;

  // "-q" must silence both streams, just like "--quiet" does in pack_ok.
  const PackRun quiet = run_pack({"-q", "--attached-data-only", "-o", output(), path("app.dll"), path("data")});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.errors + quiet.output, "");
}

// One refused command line: the files it needs, its arguments, and the failure it must give.
struct BadInput {
  const char* description;
  std::function<void(const fs::path& folder)> prepare;
  std::vector<std::string> arguments;  // "@" starts a path inside the test folder; "-o" "@out/app.bin" is added
  // 1 for inputs the tool refuses, 2 for command-line mistakes such as unknown options or no
  // output.
  int exit_code;
  // Must appear somewhere in the error line. It does not have to be the whole line.
  std::string message;
};

// Every case must fail with one line on standard error starting with "osvari-pack: ". Nothing may
// appear on standard output, and the "out" folder must stay empty.
TEST_F(PackProgram, RefusesBadInputWithOneLineAndLeavesNoOutput) {
  // For cases that need only the default app.dll.
  const auto nothing = [](const fs::path&) {};
  const BadInput cases[] = {
      {"missing input", nothing, {"@app.dll", "@nowhere.txt"}, 1, "no such file or directory: "},
      {"missing main library", nothing, {"@missing.dll"}, 1, "no such file: "},
      {"a folder named like a DLL given first", [](const fs::path& f) { fs::create_directories(f / "lib.dll"); },
       {"@lib.dll"}, 1, "the first input is a folder, not a program: "},
      {"a folder given first", [](const fs::path& f) { write_file(f / "data/one.txt", "1"); }, {"@data", "@app.dll"},
       1, "the first input is a folder, not a program: "},
      {"a device given first", nothing, {"/dev/null", "@app.dll"}, 1, "the first input is not a regular file: /dev/null"},
      {"main library not named .dll", [](const fs::path& f) { write_file(f / "app.so", build_pe_image()); },
       {"@app.so"}, 1, "the main library's name does not end in \".dll\": "},
      {"main library is text", [](const fs::path& f) { write_file(f / "text.dll", "hello"); },
       {"@text.dll"}, 1, "is neither a Windows program nor a DLL (no MZ header): give an x86-64 .exe, or a DLL"},
      {"an executable for no known subsystem",
       [](const fs::path& f) { write_file(f / "exe.dll", build_pe_image({.characteristics = 0x0022})); },
       {"@exe.dll"}, 1, "is not a GUI or console program"},
      {"a 32-bit program", [](const fs::path& f) { write_file(f / "x86.exe", program_image(0x14C)); }, {"@x86.exe"},
       1, "is a 32-bit (x86) program; onefile executables run x86-64 programs only: build it for x86-64"},
      {"an ARM64 program", [](const fs::path& f) { write_file(f / "arm.exe", program_image(0xAA64)); }, {"@arm.exe"},
       1, "is an ARM64 program; onefile executables run x86-64 programs only"},
      {"a .NET assembly without native code",
       [](const fs::path& f) { write_file(f / "managed.exe", managed_image()); }, {"@managed.exe"}, 1,
       "is a .NET assembly with no native entry: publish it for win-x64 with an apphost"},
      {"main library is 32-bit",
       [](const fs::path& f) { write_file(f / "x86.dll", build_pe_image({.machine = 0x14C})); },
       {"@x86.dll"}, 1, "is not built for x86-64"},
      {"main library without run_code",
       [](const fs::path& f) { write_file(f / "other.dll", build_pe_image({.export_names = {"main"}})); },
       {"@other.dll"}, 1, "does not export run_code: export extern \"C\" int run_code(int, wchar_t**) from it, or pack "
       "the program (.exe) instead"},
      {"main library cut short",
       [](const fs::path& f) { write_file(f / "cut.dll", build_pe_image().substr(0, 0x210)); },
       {"@cut.dll"}, 1, "is damaged"},
      {"file name not UTF-8", [](const fs::path& f) { write_file(f / "data/bad\xFF.txt", "x"); },
       {"@app.dll", "@data"}, 1, "file name is not valid UTF-8: "},
      {"file name with a backslash", [](const fs::path& f) { write_file(f / "data/a\\b.txt", "x"); },
       {"@app.dll", "@data"}, 1, "file name contains a backslash: "},
      {"file name with a colon", [](const fs::path& f) { write_file(f / "c:d.txt", "x"); },
       {"@app.dll", "@c:d.txt"}, 1, "file name contains a colon: "},
      {"name longer than 1023 units",
       [](const fs::path& f) {
         // Four 255-unit components plus "z" and four separators come to 1025 units, two over the
         // limit.
         const std::string part(255, 'y');
         write_file(f / "data" / part / part / part / part / "z", "x");
       },
       {"@app.dll", "@data"}, 1, "entry name is longer than 1023 UTF-16 code units: "},
      {"two files with one name",
       [](const fs::path& f) {
         // Loose files are named by their file name alone, so both inputs become "readme.md".
         write_file(f / "x/readme.md", "1");
         write_file(f / "y/readme.md", "2");
       },
       {"@app.dll", "@x/readme.md", "@y/readme.md"}, 1, "two inputs give the entry name \"readme.md\": "},
      {"a data file named like the main library",
       [](const fs::path& f) { write_file(f / "data/app.dll", "other"); }, {"@app.dll", "@data"}, 1,
       "two inputs give the entry name \"app.dll\": "},
      {"a data file named like the main library in other letter case",
       [](const fs::path& f) { write_file(f / "data/App.DLL", "other"); }, {"@app.dll", "@data"}, 1,
       "entry names differ only in letter case, \"app.dll\" and \"App.DLL\": "},
      {"two files whose names differ only in letter case",
       [](const fs::path& f) {
         // Both files can exist only on a case-sensitive file system. The message names them in
         // code-unit order, so "SUB" comes before "sub".
         write_file(f / "data/sub/Readme.md", "1");
         write_file(f / "data/SUB/readme.md", "2");
       },
       {"@app.dll", "@data"}, 1, "entry names differ only in letter case, \"SUB\\readme.md\" and \"sub\\Readme.md\": "},
      {"a file named like a folder of another in other letter case",
       [](const fs::path& f) {
         // A file and a folder whose names differ only in letter case would collide on a file
         // system that ignores case.
         write_file(f / "data/Notes", "a file");
         write_file(f / "data/notes/today.txt", "in a folder");
       },
       {"@app.dll", "@data"}, 1, "entry name \"Notes\" is also a folder of \"notes\\today.txt\": "},
      {"a device name", [](const fs::path& f) { write_file(f / "data/sub/NUL", "x"); }, {"@app.dll", "@data"}, 1,
       "file name is a Windows device name: "},
      {"a device name with an extension", [](const fs::path& f) { write_file(f / "com1.log", "x"); },
       {"@app.dll", "@com1.log"}, 1, "file name is a Windows device name: "},
      {"a name ending in a dot", [](const fs::path& f) { write_file(f / "data/trail.", "x"); }, {"@app.dll", "@data"},
       1, "file name ends in a dot or a space: "},
      {"a folder name ending in a space", [](const fs::path& f) { write_file(f / "data/dir /x.txt", "x"); },
       {"@app.dll", "@data"}, 1, "file name ends in a dot or a space: "},
      {"a reserved character", [](const fs::path& f) { write_file(f / "data/what?.txt", "x"); }, {"@app.dll", "@data"},
       1, "file name contains one of < > \" | ? *: "},
      {"a control character", [](const fs::path& f) { write_file(f / "data/bell\x07.txt", "x"); },
       {"@app.dll", "@data"}, 1, "file name contains a control character: "},
      {"device instead of a file", nothing, {"@app.dll", "/dev/null"}, 1, "not a regular file or directory: /dev/null"},
      {"output directory missing", nothing, {"-o", "@no/such/dir/out.bin", "@app.dll"}, 1, "cannot create "},
      {"no output option", nothing, {"@app.dll"}, 2, "no output file given: use --output FILE"},
      {"unknown option", nothing, {"--fast", "@app.dll"}, 2, "unknown option --fast"},
      {"bad level", nothing, {"--level", "x", "@app.dll"}, 2, "--level needs a whole number"},
      {"--program naming no file", [](const fs::path& f) { write_file(f / "tree/bin/app.exe", program_image()); },
       {"--program", "bin/other.exe", "@tree"}, 1, "--program names no file in the packed folder: "},
      {"--program naming a folder", [](const fs::path& f) { write_file(f / "tree/bin/app.exe", program_image()); },
       {"--program", "bin", "@tree"}, 1, "--program names a folder or other non-file, not a program: "},
      {"--program naming a DLL", [](const fs::path& f) { write_file(f / "tree/bin/app.dll", build_pe_image()); },
       {"--program", "bin/app.dll", "@tree"}, 1, "--program names a DLL, not a program: "},
      {"--program naming a text file", [](const fs::path& f) { write_file(f / "tree/bin/app.exe", "text"); },
       {"--program", "bin/app.exe", "@tree"}, 1, "is neither a Windows program nor a DLL (no MZ header)"},
      {"--program with a file instead of a folder", nothing, {"--program", "app.dll", "@app.dll"}, 1,
       "--program packs a folder, but this is not one: "},
      {"--program with a missing folder", nothing, {"--program", "bin/app.exe", "@nowhere"}, 1, "no such folder: "},
      {"--program reached only through a linked folder",
       [](const fs::path& f) {
         // The folder walk does not follow the linked "bin", so the program is reached only
         // through a link.
         write_file(f / "real/app.exe", program_image());
         fs::create_directories(f / "tree");
         fs::create_directory_symlink(f / "real", f / "tree/bin");
       },
       {"--program", "bin/app.exe", "@tree"}, 1, "--program names a file the walk of the folder does not reach"},
      {"--program and a file in the folder differing in letter case",
       [](const fs::path& f) {
         // "APP.exe" and "app.exe" differ only in case, and the case check comes before the
         // program is accepted.
         write_file(f / "tree/bin/app.exe", program_image());
         write_file(f / "tree/bin/APP.exe", "other");
       },
       {"--program", "bin/app.exe", "@tree"}, 1, "entry names differ only in letter case"},
      {"a DLL as the launcher", nothing, {"--launcher", "@app.dll", "@app.dll"}, 1,
       "has a damaged header"},
  };
  // Each case runs in its own new folder with its own app.dll and empty "out", so one case's files
  // cannot affect another's.
  for (const BadInput& test : cases) {
    SCOPED_TRACE(test.description);
    TemporaryFolder case_folder;
    write_file(case_folder / "app.dll", build_pe_image());
    fs::create_directories(case_folder / "out");
    test.prepare(case_folder.path());
    std::vector<std::string> arguments = test.arguments;
    // This test matches on the message text. The output-less case must run without -o, and the
    // missing-directory case gives its own. Renaming either message means changing this line too.
    if (test.message != "no output file given: use --output FILE" && test.message != "cannot create ") {
      arguments.insert(arguments.begin(), {"-o", "@out/app.bin"});
    }
    // The launcher case runs without --attached-data-only, so the file given to --launcher is
    // actually read.
    if (std::find(arguments.begin(), arguments.end(), "--launcher") == arguments.end()) {
      arguments.insert(arguments.begin(), "--attached-data-only");
    }
    for (std::string& argument : arguments) {
      // This runs after -o is added, so "@out/app.bin" is resolved too. Paths such as /dev/null
      // pass through unchanged.
      if (argument.starts_with("@")) argument = (case_folder / argument.substr(1)).string();
    }

    const PackRun run = run_pack(arguments);
    EXPECT_EQ(run.exit_code, test.exit_code) << run.errors;
    EXPECT_TRUE(run.errors.starts_with("osvari-pack: ")) << run.errors;
    EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
    // Exactly one newline: a refusal is a single line, with no summary line after it.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(fs::is_empty(case_folder / "out")) << "output left behind";
  }
}

// The output path names a file inside an input folder. The pack must refuse before writing, leave
// the file untouched, and create nothing beside it.
TEST_F(PackProgram, RefusesToOverwriteAnInput) {
  write_file(folder / "data/keep.txt", "precious");
  const PackRun run = run_pack({"--attached-data-only", "-o", path("data/keep.txt"), path("app.dll"), path("data")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.errors, "osvari-pack: the output file is also an input: " + path("data/keep.txt") + "\n");
  EXPECT_EQ(read_file(folder / "data/keep.txt"), "precious");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "data"), fs::directory_iterator()), 1);
}

TEST_F(PackProgram, RefusesUnreadableFilesAndDirectories) {
  write_file(folder / "data/secret.txt", "x");
  write_file(folder / "closed/inside.txt", "y");
  // Removing every permission makes the file unreadable, and the folder unlistable, to a process
  // that obeys permissions.
  fs::permissions(folder / "data/secret.txt", fs::perms::none);
  fs::permissions(folder / "closed", fs::perms::none);
  const struct {
    std::string input;
    std::string unreadable;
  } cases[] = {{path("data"), path("data/secret.txt")}, {path("closed"), path("closed")}};
  for (const auto& test : cases) {
    const PackRun run =
        run_pack({"--attached-data-only", "-o", output(), path("app.dll"), test.input}, /*obey_permissions=*/true);
    EXPECT_EQ(run.exit_code, 1);
    // The exact line, ending in the system's text for the failed read.
    EXPECT_EQ(run.errors, "osvari-pack: cannot read " + test.unreadable + ": Permission denied\n");
    EXPECT_TRUE(fs::is_empty(folder / "out"));
  }
}

}  // namespace
}  // namespace osvari::testing
