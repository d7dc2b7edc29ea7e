// osvari-pack --list, --verify and --extract, run as a program on attached-data files and exes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "payload/application_kind.h"
#include "tests/tools/pack/support/executable_image_builder.h"
#include "tests/tools/pack/support/pack_test_support.h"
#include "tests/tools/pack/support/pe_image_builder.h"
#include "tools/pack/attached_data/attached_data_format.h"
#include "tools/pack/attached_data/cache_index_writer.h"
#include "tools/pack/inputs/entry_names.h"

namespace osvari::testing {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::u16string, std::string>>;

// The decoded stream of `entries`, ended by the terminator unless told otherwise.
std::string decoded_stream(const Entries& entries, bool terminator = true) {
  // Each entry is laid down as the prefix from append_entry_prefix (its name and byte count)
  // followed by its raw contents, in the order given; the list's first entry is the one the tool
  // treats as the main library or program.
  std::string stream;
  for (const auto& [name, contents] : entries) {
    pack::append_entry_prefix(stream, name, contents.size());
    stream += contents;
  }
  // Leaving the terminator off builds the "no terminator" and "entry larger than the stream"
  // cases, where the tool must report where the decoded data stops.
  if (terminator) pack::append_terminator(stream);
  return stream;
}

// Compresses the decoded stream at level 3 with no worker threads into one frame and wraps it as
// attached data; `checksum` decides whether --verify reports "checksum verified" or "no checksum
// to verify".
std::string attached(std::string_view decoded, bool checksum = false) {
  return pack::wrap_attached_data(pack::compress_frame(decoded, {.level = 3, .workers = 0, .checksum = checksum}));
}

// A frame whose window is twice what the launcher's decoder accepts.
std::string frame_with_window_log(std::string_view decoded, int window_log) {
  // The deleter frees the zstd context on every return path.
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  // Window log 28 asks for a 2^28-byte (256 MiB) window, twice the 128 MiB the "window above 128
  // MiB" case expects the tool to refuse.
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, window_log);
  // Sized to zstd's worst case plus some room, so the single end loop below can write the whole
  // frame into this buffer without growing it.
  std::string frame(ZSTD_compressBound(decoded.size()) + 64, '\0');
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  ZSTD_inBuffer in{decoded.data(), decoded.size(), 0};
  // Feeding the input with ZSTD_e_continue first leaves the content size out of the frame header,
  // so zstd keeps the full requested window instead of shrinking it to fit the small input; a
  // single ZSTD_e_end call would know the size.
  ZSTD_compressStream2(context.get(), &out, &in, ZSTD_e_continue);
  // ZSTD_e_end returns how many bytes are still to be flushed; zero means the frame, epilogue
  // included, is complete.
  while (ZSTD_compressStream2(context.get(), &out, &in, ZSTD_e_end) != 0) {
  }
  // Trims the buffer to the bytes actually written.
  frame.resize(out.pos);
  return frame;
}

// A PE image built as a DLL; the "a DLL" case below refuses it as a program, and as entry
// "app.dll" it serves as the main library.
const std::string main_library = build_pe_image();
// Covers an ASCII name, an empty entry, a backslash-nested path with a 70000-byte body and a
// non-ASCII name; sizes are 13, 0, 70000 and 7 after the library, 70020 bytes in all besides it.
const Entries sample = {
    {u"app.dll", main_library},
    {u"config.ini", "[run]\nfast=1\n"},
    {u"empty.txt", ""},
    {u"nested\\deeper\\notes.txt", std::string(70000, 'n')},
    {u"\u00E9t\u00E9-\u03A9.txt", "unicode"},
};

// Each test gets a fresh fixture, so `folder` and the canaries start empty of anything the
// previous test wrote.
class Inspection : public ::testing::Test {
 protected:
  // Writes `bytes` into the test folder and runs osvari-pack with `option` (and DIR for --extract).
  PackRun inspect(const std::vector<std::string>& options, const std::string& bytes, const char* file = "app.bin") {
    // The file is rewritten on every call, so loops over cases reuse the same name with new bytes.
    write_file(folder / file, bytes);
    std::vector<std::string> arguments = options;
    arguments.push_back((folder / file).string());
    // The tool runs with folder/cwd as its working directory, the one SetUp seeds with a canary,
    // so any write relative to the current directory shows up in expect_canaries_intact.
    return run_pack(arguments, false, folder / "cwd");
  }

  void SetUp() override {
    // Extraction runs from a sacrificial current directory, with canaries beside the target.
    write_file(folder / "cwd/canary.txt", "cwd canary");
    // The outside canary is the target that planted links point at; it must never change.
    write_file(folder / "outside/canary.txt", "outside canary");
  }

  void expect_canaries_intact() {
    EXPECT_EQ(read_file(folder / "cwd/canary.txt"), "cwd canary");
    EXPECT_EQ(read_file(folder / "outside/canary.txt"), "outside canary");
    // Exactly one item in each canary folder means extraction created nothing there besides the
    // canary itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "cwd"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "outside"), fs::directory_iterator()), 1);
  }

  std::string extracted() const { return (folder / "extracted").string(); }

  // Everything below the extraction folder, links not followed: "path/" for a folder,
  // "path -> link" for a link, "path: contents" for a file.
  std::vector<std::string> extracted_tree() const {
    std::vector<std::string> found;
    // symlink_status makes a link standing at the extraction path count as present without
    // following it; a missing folder yields an empty tree.
    if (!fs::exists(fs::symlink_status(extracted()))) return found;
    // The default options of recursive_directory_iterator do not descend into directory links, so
    // a planted link appears once as "-> link" and its target is never listed.
    for (auto it = fs::recursive_directory_iterator(extracted()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string relative = it->path().lexically_relative(extracted()).string();
      if (it->is_symlink()) {
        found.push_back(relative + " -> link");
      } else if (it->is_directory()) {
        found.push_back(relative + "/");
      } else {
        // Files are recorded with their contents, so a comparison against an earlier snapshot also
        // catches a file that was rewritten in place.
        found.push_back(relative + ": " + read_file(it->path()));
      }
    }
    // Sorting makes the result independent of directory iteration order, so snapshots taken before
    // and after a run compare equal when the tree is unchanged.
    std::sort(found.begin(), found.end());
    return found;
  }

  void expect_every_entry_extracted() {
    for (const auto& [name, contents] : sample) {
      // Entry names use backslash separators; converted to UTF-8 with slashes they are the
      // relative paths the extraction is expected to create on this system.
      std::string relative = pack::utf16_to_utf8(name);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      // symlink_status demands a real file at the name: a link left there, even one pointing at a
      // file, fails the check.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "extracted" / relative))) << relative;
      // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch in the binary library from being
      // printed in full.
      EXPECT_TRUE(read_file(folder / "extracted" / relative) == contents) << relative;
    }
  }

  // Deleted with the fixture, so nothing a test writes outlives it.
  TemporaryFolder folder;
};

TEST_F(Inspection, ListsEntriesWithSizesMainLibraryFirstThenATotal) {
  // The stream holds the five sample entries with app.dll first, so the listing must keep that
  // order.
  const PackRun run = inspect({"--list"}, attached(decoded_stream(sample)));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const std::string size = std::to_string(main_library.size());
  // Total is the library size plus 13 + 70000 + 7, the empty entry adding nothing.
  const std::string total = std::to_string(main_library.size() + 13 + 70000 + 7);
  // Sizes are right-aligned in a 14-character column: 13 takes two characters and gets twelve
  // spaces, 70000 gets nine, and the library size and total are padded by the same rule.
  EXPECT_EQ(run.output, std::string(14 - size.size(), ' ') + size + "  app.dll\n" +
                            "            13  config.ini\n"
                            "             0  empty.txt\n"
                            "         70000  nested\\deeper\\notes.txt\n"
                            "             7  \xC3\xA9t\xC3\xA9-\xCE\xA9.txt\n" +
                            std::string(14 - total.size(), ' ') + total + "  total in 5 entries\n");
}

// A launcher-shaped executable whose resources are `rcdata` (RCDATA resources by id) and a manifest.
std::string executable_with(const std::vector<std::pair<std::uint32_t, std::string>>& rcdata) {
  // Every executable gets a manifest at id 1, so "no RCDATA resource 27" is tested against an
  // image that still has resources.
  pack::ResourceTable table;
  table.add({pack::resource_id(pack::resource_type_manifest), pack::resource_id(1),
             pack::resource_id(pack::language_english_us), "<assembly/>", 0});
  // Each pair becomes an RCDATA resource with that id in the neutral language.
  for (const auto& [id, data] : rcdata) {
    table.add({pack::resource_id(pack::resource_type_rcdata), pack::resource_id(id),
               pack::resource_id(pack::language_neutral), data, 0});
  }
  return build_executable_image({.resources = resources_of(table), .relocations_after_resources = true});
}

TEST_F(Inspection, ReadsTheAttachedDataOfAnExecutableFromItsResource) {
  // With a checksum, so --verify on the executable can report "checksum verified".
  const std::string data = attached(decoded_stream(sample), true);
  // Resource 26 holds unrelated bytes beside the real data in 27, so a listing that succeeds shows
  // the tool took 27 and not the first RCDATA it met.
  const PackRun list = inspect({"--list"}, executable_with({{26, "other"}, {27, data}}), "app.exe");
  EXPECT_EQ(list.exit_code, 0) << list.errors;
  EXPECT_NE(list.output.find("  app.dll\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("total in 5 entries"), std::string::npos) << list.output;

  const PackRun verify = run_pack({"--verify", (folder / "app.exe").string()});
  EXPECT_EQ(verify.exit_code, 0) << verify.errors;
  // 70020 is 13 + 0 + 70000 + 7, the bytes of the sample entries besides the library.
  EXPECT_EQ(verify.output, "OK: " + (folder / "app.exe").string() + ": 5 entries, " +
                               std::to_string(main_library.size() + 70020) + " bytes, checksum verified\n");

  // Another resource id, or none at all, is an executable without attached data.
  for (const std::string& other : {executable_with({{26, data}}), executable_with({})}) {
    // Both variants, the data under id 26 and no RCDATA at all, must give the same one-line
    // refusal naming resource 27.
    const PackRun run = inspect({"--verify"}, other, "other.exe");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.errors, "osvari-pack: " + (folder / "other.exe").string() +
                              ": an executable without attached data (no RCDATA resource 27)\n");
  }
  // A truncated image must be reported as cut short, not as lacking attached data.
  const PackRun cut = inspect({"--list"}, executable_with({{27, data}}).substr(0, 0x900), "cut.exe");
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_TRUE(cut.errors.starts_with("osvari-pack: " + (folder / "cut.exe").string() + " is cut short")) << cut.errors;
}

TEST_F(Inspection, ReadsBackWhatPackingWithALauncherWrote) {
  // Resource 5 in the launcher is an existing RCDATA the packer has to coexist with; the listing
  // below shows the packed data was still found.
  write_file(folder / "launcher.exe", executable_with({{5, "keep me"}}));
  write_file(folder / "app.dll", main_library);
  write_file(folder / "data/nested/notes.txt", "notes");
  // A folder argument contributes its contents named relative to the folder itself, so
  // data/nested/notes.txt is listed as "nested\notes.txt".
  const PackRun packed =
      run_pack({"--quiet", "--level", "3", "--launcher", (folder / "launcher.exe").string(), "-o",
                (folder / "app.exe").string(), (folder / "app.dll").string(), (folder / "data").string()});
  ASSERT_EQ(packed.exit_code, 0) << packed.errors;
  const PackRun list = run_pack({"--list", (folder / "app.exe").string()});
  EXPECT_EQ(list.exit_code, 0) << list.errors;
  const std::string size = std::to_string(main_library.size());
  // Two entries: the library plus the 5-byte "notes".
  const std::string total = std::to_string(main_library.size() + 5);
  EXPECT_EQ(list.output, std::string(14 - size.size(), ' ') + size + "  app.dll\n" +
                             "             5  nested\\notes.txt\n" + std::string(14 - total.size(), ' ') + total +
                             "  total in 2 entries\n");
  EXPECT_EQ(run_pack({"--verify", (folder / "app.exe").string()}).exit_code, 0);
  // Extraction writes the backslash name as a nested folder, checked through the slash path below.
  EXPECT_EQ(run_pack({"--extract", extracted(), (folder / "app.exe").string()}).exit_code, 0);
  EXPECT_EQ(read_file(folder / "extracted/nested/notes.txt"), "notes");
  EXPECT_TRUE(read_file(folder / "extracted/app.dll") == main_library);
}

TEST_F(Inspection, ReadsAHostileResourceTreeInMemoryBoundedByTheFileSize) {
  // 4,000 leaves all pointing at one 4 MiB blob: copied per leaf that would be 16 GB; the tool
  // runs under a 1 GiB address-space limit, so it must refuse without trying.
  constexpr std::uint64_t limit = 1ULL << 30;
  const std::string hostile = build_executable_image(
      {.resources = [](std::uint32_t rva) { return resources_sharing_one_blob(rva, 4000, 4 << 20); }});
  for (const char* option : {"--list", "--verify"}) {
    write_file(folder / "hostile.exe", hostile);
    // The last argument passes the limit to the child run; a tool that tried to copy would fail by
    // running out of memory instead of printing the expected message.
    const PackRun run = run_pack({option, (folder / "hostile.exe").string()}, false, folder / "cwd", {}, limit);
    EXPECT_EQ(run.exit_code, 1) << option;
    EXPECT_NE(run.errors.find("lists more data than the file holds"), std::string::npos) << run.errors;
    // One newline means one error line and nothing else, for example no second message after the
    // first.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  }
  // 430 KiB of directories whose 50,000 entries share one name of 20,000 code units and lead to
  // no data: copied on every visit, that name would make 2 GB of copies. It is refused at once.
  write_file(folder / "names.exe", build_executable_image({.resources = [](std::uint32_t) {
                                     // 50,000 entries times a 20,000-unit name is the 2 GB the
                                     // comment above refers to.
                                     return resources_sharing_one_name(50'000, 20'000);
                                   }}));
  const PackRun names = run_pack({"--list", (folder / "names.exe").string()}, false, folder / "cwd", {}, limit);
  EXPECT_EQ(names.exit_code, 1);
  EXPECT_NE(names.errors.find("lists more data than the file holds"), std::string::npos) << names.errors;
  // The same tree with one leaf is read, under the same limit: its resource 27 holds the blob.
  write_file(folder / "one.exe", build_executable_image({.resources = [](std::uint32_t rva) {
                                   return resources_sharing_one_blob(rva, 1, 4 << 20);
                                 }}));
  // Same limit as the hostile trees, so success here shows the limit alone does not cause the
  // refusals above.
  const PackRun one = run_pack({"--list", (folder / "one.exe").string()}, false, folder / "cwd", {}, limit);
  // Exit 1 with "no attached data header" means the resource tree was read and resource 27
  // reached; the blob is simply not attached data.
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_NE(one.errors.find("no attached data header"), std::string::npos) << one.errors;
}

TEST_F(Inspection, VerifiesGoodDataWithAndWithoutChecksumAndAcrossTwoFrames) {
  const std::string decoded = decoded_stream(sample);
  // An entry split between two frames still reads as one stream.
  const std::size_t split = decoded.size() / 2;
  const pack::CompressionOptions plain{.level = 3, .workers = 0, .checksum = false};
  // Two frames inside one wrap, both without a checksum, so the expected ending is "no checksum to
  // verify".
  const std::string two_frames = pack::wrap_attached_data(pack::compress_frame(decoded.substr(0, split), plain) +
                                                          pack::compress_frame(decoded.substr(split), plain));
  const struct {
    const char* description;
    std::string bytes;
    const char* checksum;
  } cases[] = {
      {"no checksum", attached(decoded), "no checksum to verify"},
      {"checksum", attached(decoded, true), "checksum verified"},
      {"two frames", two_frames, "no checksum to verify"},
  };
  // All three layouts must give the same entry count and byte total; only the checksum phrase
  // differs.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    const PackRun run = inspect({"--verify"}, test.bytes);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, "OK: " + (folder / "app.bin").string() + ": 5 entries, " +
                              std::to_string(main_library.size() + 70020) + " bytes, " + test.checksum + "\n");
  }
}

// Packed for the extraction cache: the index before the frame is checked against the frame
// (its id is the frame's hash, its names and sizes the entries'), and skipped otherwise.
TEST_F(Inspection, ChecksTheCacheIndexAndReadsTheEntriesAfterIt) {
  // The checksum is on, which the verify output below reports as "checksum verified".
  const std::string frame = pack::compress_frame(decoded_stream(sample), {.level = 3, .workers = 0, .checksum = true});
  std::vector<pack::IndexedEntry> entries;
  for (const auto& [name, contents] : sample) entries.push_back({name, contents.size()});
  // The id the index must carry to match the frame that follows it.
  const std::string id = pack::attached_data_id(frame);
  // Builds the cache index frame from the given id and entry list and puts it in front of the
  // unchanged data frame.
  const auto cached = [&](std::string_view index_id, const std::vector<pack::IndexedEntry>& index) {
    return pack::wrap_attached_data(pack::cache_index_frame(index_id, index) + frame);
  };

  const PackRun list = inspect({"--list"}, cached(id, entries));
  EXPECT_EQ(list.exit_code, 0) << list.errors;
  // Listing reports the cache id after the total line.
  EXPECT_TRUE(list.output.ends_with("total in 5 entries\nruns from the extraction cache, id " + id + "\n"))
      << list.output;
  const PackRun verify = inspect({"--verify"}, cached(id, entries));
  EXPECT_EQ(verify.exit_code, 0) << verify.errors;
  EXPECT_TRUE(verify.output.ends_with("checksum verified, cache index matches\n")) << verify.output;
  // Extraction skips over the index to the entries; config.ini arriving intact shows the data
  // frame after it was read.
  EXPECT_EQ(inspect({"--extract", extracted()}, cached(id, entries)).exit_code, 0);
  EXPECT_EQ(read_file(folder / "extracted/config.ini"), "[run]\nfast=1\n");

  std::vector<pack::IndexedEntry> other_size = entries;
  // Index entry 2 is empty.txt, whose size is 0; the tool numbers entries from 1, so it reports
  // entry 3.
  other_size[2].size = 1;
  std::vector<pack::IndexedEntry> one_short = entries;
  // Dropping the last entry leaves the fifth data entry unlisted in the index, reported as entry
  // 5.
  one_short.pop_back();
  std::vector<pack::IndexedEntry> renamed = entries;
  // A name differing only in case from config.ini still counts as a mismatch: the index must match
  // names exactly.
  renamed[1].name = u"Config.ini";
  const struct {
    const char* description;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"other id", cached("0000000000000000", entries), "the cache index names other data than follows it"},
      {"other size", cached(id, other_size), "the cache index does not list entry 3 as it is"},
      {"other name", cached(id, renamed), "the cache index does not list entry 2 as it is"},
      {"entry missing", cached(id, one_short), "the cache index does not list entry 5 as it is"},
      {"damaged", cached("not hex at all!!", entries), "the cache index after the header is damaged"},
  };
  // Every case must fail --verify with its message; only the exit code being nonzero is required.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    const PackRun run = inspect({"--verify"}, test.bytes);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
  }
}

TEST_F(Inspection, RefusesDamagedDataWithOneLineNamingTheProblem) {
  const std::string decoded = decoded_stream(sample);
  // Well-formed data with a checksum; the cases below are made by altering or cutting it.
  const std::string good = attached(decoded, true);
  // Compressed with the same options as `good`, so its size locates the frame inside `good` just
  // after the 3-byte "KAY" header.
  const std::string frame = pack::compress_frame(decoded, {.level = 3, .workers = 0, .checksum = true});
  std::string corrupted = good;
  // Flipping one bit midway through the frame must make decoding fail rather than produce wrong
  // entries.
  corrupted[3 + frame.size() / 2] ^= 0x20;
  std::string wrong_count = good;
  // The last trailer byte belongs to the count, so setting it to 1 gives a trailer whose count no
  // longer matches.
  wrong_count[good.size() - 1] = 1;
  // Without the terminator, shared by the "no terminator" case and the one that cuts the stream.
  const std::string unterminated = decoded_stream(sample, false);
  const struct {
    const char* description;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty file", "", "neither an executable nor attached data (no MZ or KAY header)"},
      {"wrong header", "KAZ" + good.substr(3), "neither an executable nor attached data"},
      {"header only", "KAY", "the data ends before the first entry"},
      {"one byte short", good.substr(0, good.size() - 1),
       "12 bytes follow the compressed stream instead of the 13-byte trailer"},
      {"no trailer", "KAY" + frame, "0 bytes follow the compressed stream instead of the 13-byte trailer"},
      {"bytes after the trailer", good + "x", "14 bytes follow the compressed stream"},
      {"trailer with a wrong count", wrong_count, "the trailer does not hold five zero bytes and the count"},
      {"cut inside the frame", good.substr(0, 3 + frame.size() / 2), "the compressed stream is cut short"},
      {"one corrupted byte", corrupted, "cannot decode the compressed stream"},
      {"window above 128 MiB", pack::wrap_attached_data(frame_with_window_log(decoded, 28)),
       "cannot decode the compressed stream before the first entry: Frame requires too much memory"},
      {"no terminator", attached(unterminated), "the data ends before the terminator"},
      {"entry larger than the stream", attached(unterminated.substr(0, unterminated.size() - 5)),
       "the data ends inside entry 5 \"\xC3\xA9t\xC3\xA9-\xCE\xA9.txt\""},
      {"bytes after the terminator", attached(decoded + "extra"), "decoded bytes follow the terminator"},
      {"no entries", attached(decoded_stream({})), "no entries: the main library is missing"},
      {"name longer than 1023 units", attached(decoded_stream({{std::u16string(1024, u'x'), "x"}})),
       "the name of entry 1 is longer than 1023 UTF-16 code units"},
  };
  // Each damaged input must be refused the same way by both reading options and then by --extract.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    for (const char* option : {"--verify", "--list"}) {
      const PackRun run = inspect({option}, test.bytes);
      EXPECT_EQ(run.exit_code, 1) << option;
      // Every message begins with the tool name and the file path.
      EXPECT_TRUE(run.errors.starts_with("osvari-pack: " + (folder / "app.bin").string() + ": ")) << run.errors;
      EXPECT_NE(run.errors.find(test.message), std::string::npos) << option << ": " << run.errors;
      // One newline: exactly one error line per failure.
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_EQ(inspect({"--extract", extracted()}, test.bytes).exit_code, 1);
    // The extraction folder must not even be created, so all the checks above run before anything
    // is written.
    EXPECT_FALSE(fs::exists(extracted())) << "extraction began on bad data";
  }
}

TEST_F(Inspection, NamesTheSystemsReasonForAFileItCannotRead) {
  // A folder given where a file is expected must be reported with the system's reason, like a
  // missing file.
  fs::create_directories(folder / "a folder");
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {
      {(folder / "missing.exe").string(), "No such file or directory"},
      {(folder / "a folder").string(), "Is a directory"},
  };
  // The reasons are the standard system error texts for a missing file and a directory.
  for (const auto& test : cases) {
    for (const char* option : {"--list", "--verify"}) {
      const PackRun run = run_pack({option, test.file});
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.errors, "osvari-pack: cannot read " + test.file + ": " + test.reason + "\n") << option;
    }
    const PackRun extract = run_pack({"--extract", extracted(), test.file});
    // Extraction fails the same way before touching the output folder, as the next line checks.
    EXPECT_EQ(extract.errors, "osvari-pack: cannot read " + test.file + ": " + test.reason + "\n");
    EXPECT_FALSE(fs::exists(extracted()));
  }
}

TEST_F(Inspection, RefusesNamesTheLauncherWouldNotUnpackAndExtractsNothing) {
  const struct {
    const char* description;
    std::u16string name;
    std::string message;
  } cases[] = {
      {"parent component", u"..\\evil.txt", "has a component that is \"..\""},
      {"parent further down", u"a\\..\\..\\evil.txt", "has a component that is \"..\""},
      {"parent through a slash", u"a/../../evil.txt", "has a component that contains a slash"},
      {"leading backslash", u"\\evil.txt", "has a component that is empty"},
      {"leading slash", u"/evil.txt", "has a component that contains a slash"},
      {"drive", u"C:evil.txt", "has a component that contains a colon"},
      {"stream", u"file.txt:stream", "has a component that contains a colon"},
      {"empty component", u"a\\\\b.txt", "has a component that is empty"},
      {"dot component", u".\\b.txt", "has a component that is \".\""},
      {"device name", u"sub\\NUL.txt", "has a component that is a Windows device name"},
      {"trailing dot", u"sub.\\b.txt", "has a component that ends in a dot or a space"},
      {"reserved character", u"what?.txt", "has a component that contains one of < > \" | ? *"},
  };
  // Names are split into components on backslashes only: a slash stays inside the component and is
  // reported as a slash, as "parent through a slash" shows.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    // The bad name is entry 2 behind a valid main library, so the refusal can only come from the
    // name check.
    const std::string bytes = attached(decoded_stream({{u"app.dll", main_library}, {test.name, "escaped"}}));
    for (const char* option : {"--verify", "--extract"}) {
      std::vector<std::string> options = {option};
      // --extract takes the target folder as its own argument.
      if (option == std::string("--extract")) options.push_back(extracted());
      const PackRun run = inspect(options, bytes);
      EXPECT_EQ(run.exit_code, 1) << option;
      EXPECT_NE(run.errors.find(": entry 2 \""), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("\": the name " + test.message), std::string::npos) << option << ": " << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    // Neither option may create the extraction folder for a name it refuses.
    EXPECT_FALSE(fs::exists(extracted()));
    expect_canaries_intact();
    // Where "..\evil.txt" would land had it escaped the extraction folder.
    EXPECT_FALSE(fs::exists(folder / "evil.txt"));
  }

  // A single entry whose name lacks ".dll" is refused as the main library when no program kind is
  // announced.
  const PackRun not_a_dll = inspect({"--verify"}, attached(decoded_stream({{u"app.exe", main_library}})));
  EXPECT_EQ(not_a_dll.exit_code, 1);
  EXPECT_NE(not_a_dll.errors.find("entry 1 \"app.exe\": the main library's name does not end in \".dll\""),
            std::string::npos)
      << not_a_dll.errors;
}

TEST_F(Inspection, RefusesNamesWindowsTakesForOneFileAndExtractsNothing) {
  const struct {
    const char* description;
    Entries entries;
    std::string message;
  } cases[] = {
      {"the same name twice",
       {{u"app.dll", main_library}, {u"a.txt", "1"}, {u"a.txt", "2"}},
       "entry 3 \"a.txt\": the name is already entry 2 \"a.txt\""},
      {"names that differ in letter case",
       {{u"app.dll", main_library}, {u"Notes.TXT", "1"}, {u"notes.txt", "2"}},
       "entry 3 \"notes.txt\": the name differs only in letter case from entry 2 \"Notes.TXT\""},
      {"letter case beyond ASCII",
       {{u"app.dll", main_library}, {u"\u00E9t\u00E9\\\u0436.txt", "1"}, {u"\u00C9T\u00C9\\\u0416.TXT", "2"}},
       "the name differs only in letter case from entry 2"},
      {"the main library again in capitals",
       {{u"app.dll", main_library}, {u"APP.DLL", main_library}},
       "entry 2 \"APP.DLL\": the name differs only in letter case from entry 1 \"app.dll\""},
      {"a file, then a folder of that name",
       {{u"app.dll", main_library}, {u"data", "file"}, {u"Data\\inner.txt", "below"}},
       "entry 3 \"Data\\inner.txt\": a folder on its path is the file entry 2 \"data\""},
      {"a folder, then a file of that name",
       {{u"app.dll", main_library}, {u"x\\y\\z.txt", "deep"}, {u"X\\Y", "file"}},
       "entry 3 \"X\\Y\": the name is a folder on the path of entry 2 \"x\\y\\z.txt\""},
  };
  // Each collision is caught before extraction starts, so the folder is never created.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    // Every case puts a valid app.dll first, so the message concerns the colliding pair.
    const std::string bytes = attached(decoded_stream(test.entries));
    for (const char* option : {"--verify", "--extract"}) {
      std::vector<std::string> options = {option};
      if (option == std::string("--extract")) options.push_back(extracted());
      const PackRun run = inspect(options, bytes);
      EXPECT_EQ(run.exit_code, 1) << option;
      EXPECT_NE(run.errors.find(test.message), std::string::npos) << option << ": " << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    }
    EXPECT_FALSE(fs::exists(extracted())) << "extraction began";
    expect_canaries_intact();
  }
  // Listing shows what is there, collisions included.
  const PackRun listed = inspect({"--list"}, attached(decoded_stream(cases[0].entries)));
  // Exit 0 is all that is asserted; the listing's text is not checked.
  EXPECT_EQ(listed.exit_code, 0) << listed.errors;
}

// Attached data announcing that its first entry is a program the launcher starts itself.
std::string attached_program(const Entries& entries) {
  // The program-kind frame is placed before the data frame inside one wrap, marking the first
  // entry as the program to start.
  return pack::wrap_attached_data(program_kind_frame() +
                                  pack::compress_frame(decoded_stream(entries), {.level = 3, .workers = 0}));
}

// The launcher starts the program entry as an x86-64 Windows program: anything else fails
// --verify (and --extract, before it writes anything) with a line saying what it is instead.
TEST_F(Inspection, RefusesAProgramEntryThatIsNoX8664Program) {
  // Cut to 0x100 bytes, it keeps its MZ start but is reported as damaged.
  std::string damaged = build_executable_image();
  damaged.resize(0x100);
  const struct {
    const char* description;
    std::string program;
    const char* message;  // empty: verified
  } cases[] = {
      {"a program", build_executable_image(), ""},
      {"a console program", build_executable_image({.subsystem = 3}), ""},
      {"a text file", "just some text\n", "(no MZ header)"},
      {"an empty file", "", "(no MZ header)"},
      {"a DLL", build_pe_image(), "is a DLL, not a program"},
      {"a 32-bit program", build_executable_image({.machine = 0x14C}), "is a 32-bit (x86) program"},
      {"an ARM64 program", build_executable_image({.machine = 0xAA64}), "is an ARM64 program"},
      {"a driver", build_executable_image({.subsystem = 1}), "is not a GUI or console program"},
      {"a program cut short", damaged, "is damaged"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    // The program comes first as app.exe with one ordinary entry after it.
    const std::string bytes = attached_program({{u"app.exe", test.program}, {u"config.ini", "[run]\n"}});
    const PackRun verified = inspect({"--verify"}, bytes);
    const PackRun extracted_run = inspect({"--extract", extracted()}, bytes);
    // An empty message marks the cases expected to pass both --verify and --extract.
    if (std::string_view(test.message).empty()) {
      EXPECT_EQ(verified.exit_code, 0) << verified.errors;
      EXPECT_EQ(extracted_run.exit_code, 0) << extracted_run.errors;
      // Removes what the successful extraction wrote so the next case starts with no extraction
      // folder.
      fs::remove_all(extracted());
      continue;
    }
    for (const PackRun& run : {verified, extracted_run}) {
      EXPECT_EQ(run.exit_code, 1);
      // find returning 0 means the error line starts with this prefix, not merely contains it.
      EXPECT_EQ(run.errors.find("osvari-pack: " + (folder / "app.bin").string() +
                                ": entry 1 \"app.exe\": marked as the program, but it "),
                0u)
          << run.errors;
      EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
      EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
      // A refused run prints nothing on standard output.
      EXPECT_EQ(run.output, "");
    }
    EXPECT_FALSE(fs::exists(extracted())) << "extraction began";
  }
  expect_canaries_intact();
}

TEST_F(Inspection, ExtractsEveryEntryByteForByte) {
  // A file already in the extraction folder under a name no entry uses; it must survive untouched.
  write_file(folder / "extracted/mine.txt", "was there before");
  const PackRun run = inspect({"--extract", extracted()}, attached(decoded_stream(sample), true));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  std::uint64_t bytes = 0;
  // Sums the entry sizes for the byte count the summary line reports.
  for (const auto& entry : sample) bytes += entry.second.size();
  EXPECT_EQ(run.output, "extracted " + std::to_string(sample.size()) + " entries, " + std::to_string(bytes) +
                            " bytes, into " + extracted() + "\n");
  EXPECT_EQ(run.errors, "");
  expect_every_entry_extracted();
  EXPECT_EQ(read_file(folder / "extracted/mine.txt"), "was there before");
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(folder / "extracted")) files += item.is_regular_file();
  // One more than the entries accounts for mine.txt; any extra file would be a leftover temporary
  // file.
  EXPECT_EQ(files, sample.size() + 1) << "a temporary file was left behind";
  expect_canaries_intact();
}

// A file that is there already stops the extraction unless -f or --force is given; stopped, it
// removes every file and folder it wrote, and only those: the tree is as it was before.
TEST_F(Inspection, ReplacesAFileThatExistsOnlyWhenForcedAndOtherwiseRemovesWhatItWrote) {
  const struct {
    const char* existing;  // relative to the extraction folder, where a file is before
    const char* shown;     // as the message names it
  } cases[] = {
      {"app.dll", "app.dll"},
      {"config.ini", "config.ini"},
      {"nested/deeper/notes.txt", "nested/deeper/notes.txt"},
      // The last entry: every other one, and the folders nested/deeper, have been written.
      {"\u00E9t\u00E9-\u03A9.txt", "\u00E9t\u00E9-\u03A9.txt"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.existing);
    // Each case starts from a fresh extraction folder holding only its planted files.
    fs::remove_all(extracted());
    write_file(folder / "extracted" / test.existing, "old contents");
    // nested already exists before the run, so undoing the refused extraction must keep nested and
    // mine.txt while removing what it wrote itself.
    write_file(folder / "extracted/nested/mine.txt", "was there before");
    // Snapshot compared after the refused run to show the tree is back as it was.
    const std::vector<std::string> before = extracted_tree();

    const PackRun refused = inspect({"--extract", extracted()}, attached(decoded_stream(sample)));
    EXPECT_EQ(refused.exit_code, 1);
    // The path is shown as the target folder, a slash and the entry's relative path with slashes.
    EXPECT_EQ(refused.errors, "osvari-pack: " + extracted() + "/" + test.shown +
                                  " already exists; not overwritten (-f or --force replaces it)\n");
    EXPECT_EQ(refused.output, "");
    // Any file or folder written before the conflict was found must be gone again.
    EXPECT_EQ(extracted_tree(), before);
    expect_canaries_intact();

    // The -f run already writes every entry, so the --force run that follows must also replace
    // files it finds from that run.
    for (const char* force : {"-f", "--force"}) {
      SCOPED_TRACE(force);
      const PackRun forced = inspect({"--extract", extracted(), force}, attached(decoded_stream(sample)));
      EXPECT_EQ(forced.exit_code, 0) << forced.errors;
      expect_every_entry_extracted();
      // Forcing replaces only entry names; an unrelated file in a shared folder stays.
      EXPECT_EQ(read_file(folder / "extracted/nested/mine.txt"), "was there before");
      expect_canaries_intact();
    }
  }
  // Into a folder that is not there: the folder and those on its way are made.
  fs::remove_all(extracted());
  // Several missing levels, all of which --extract must create.
  const fs::path deep = folder / "made/on/the/way";
  const PackRun run = inspect({"--extract", deep.string()}, attached(decoded_stream(sample)));
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(read_file(deep / "config.ini"), "[run]\nfast=1\n");
  const PackRun usage = inspect({"--verify", "--force"}, attached(decoded_stream(sample)));
  // Exit 2 marks a usage error, as opposed to 1 for refused data.
  EXPECT_EQ(usage.exit_code, 2);
  // The message must directly follow the "osvari-pack: " prefix.
  EXPECT_EQ(usage.errors.find("--force belongs to --extract"), std::string("osvari-pack: ").size()) << usage.errors;
}

TEST_F(Inspection, ExtractionNeverWritesThroughALinkAtAnyNameItWrites) {
  // Every name --extract writes: each file, each folder on the way, and the temporary names it
  // writes a file under until it is complete (.osvari-extract-N.partial, N from 0). A link at a
  // file's name is a file that exists: refused, or replaced (never written through) when forced.
  enum class Outcome { refused_as_existing, refused_as_link, extracted_link_replaced, extracted_link_kept };
  const struct {
    const char* planted;  // relative to the extraction folder
    bool to_folder;
    Outcome outcome;
    Outcome forced;
  } cases[] = {
      {"app.dll", false, Outcome::refused_as_existing, Outcome::extracted_link_replaced},
      {"config.ini", false, Outcome::refused_as_existing, Outcome::extracted_link_replaced},
      {"nested/deeper/notes.txt", false, Outcome::refused_as_existing, Outcome::extracted_link_replaced},
      {"empty.txt", true, Outcome::refused_as_existing, Outcome::extracted_link_replaced},
      {"nested", true, Outcome::refused_as_link, Outcome::refused_as_link},
      {"nested/deeper", true, Outcome::refused_as_link, Outcome::refused_as_link},
      {".osvari-extract-0.partial", false, Outcome::extracted_link_kept, Outcome::extracted_link_kept},
      {".osvari-extract-1.partial", false, Outcome::extracted_link_kept, Outcome::extracted_link_kept},
      {"nested/deeper/.osvari-extract-3.partial", false, Outcome::extracted_link_kept, Outcome::extracted_link_kept},
      {".osvari-extract-0.partial", true, Outcome::extracted_link_kept, Outcome::extracted_link_kept},
  };
  for (const auto& test : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(test.planted) + (force ? " with --force" : ""));
      fs::remove_all(extracted());
      const fs::path link = folder / "extracted" / test.planted;
      // Makes the folders leading to the link, so nested and nested/deeper exist when the link is
      // planted below them.
      fs::create_directories(link.parent_path());
      if (test.to_folder) {
        // A folder link pointing at the outside folder, even at a file entry's name, as with
        // empty.txt.
        fs::create_directory_symlink(folder / "outside", link);
      } else {
        fs::create_symlink(folder / "outside/canary.txt", link);
      }
      // Snapshot taken with the link in place; refused runs must restore exactly this tree, link
      // included.
      const std::vector<std::string> before = extracted_tree();
      std::vector<std::string> options = {"--extract", extracted()};
      if (force) options.push_back("--force");
      const PackRun run = inspect(options, attached(decoded_stream(sample)));
      // The unforced and forced expectations differ only for links at file names; links at folder
      // names and at temporary names behave the same either way.
      switch (force ? test.forced : test.outcome) {
        case Outcome::refused_as_existing:
        case Outcome::refused_as_link:
          EXPECT_EQ(run.exit_code, 1);
          EXPECT_NE(run.errors.find((force ? test.forced : test.outcome) == Outcome::refused_as_link
                                        ? "it is a link, which could lead outside the folder"
                                        : "already exists; not overwritten"),
                    std::string::npos)
              << run.errors;
          // The planted link must still be there and nothing written before the refusal may
          // remain.
          EXPECT_EQ(extracted_tree(), before) << "what was written was not removed";
          break;
        case Outcome::extracted_link_replaced:
          EXPECT_EQ(run.exit_code, 0) << run.errors;
          // With --force the link at a file name is replaced by a regular file, never written
          // through, which expect_canaries_intact also confirms.
          EXPECT_FALSE(fs::is_symlink(link));
          expect_every_entry_extracted();
          break;
        case Outcome::extracted_link_kept:
          EXPECT_EQ(run.exit_code, 0) << run.errors;
          // A link at a temporary name is left alone: the extraction writes under another name and
          // still produces every entry.
          EXPECT_TRUE(fs::is_symlink(link));
          expect_every_entry_extracted();
          break;
      }
      expect_canaries_intact();
    }
  }
}

TEST_F(Inspection, ExtractionNeverFollowsALinkPlantedInTheFolder) {
  fs::create_directories(folder / "extracted");
  // A folder link at "nested", which entries 4 and 5 would have to pass through.
  fs::create_directory_symlink(folder / "outside", folder / "extracted/nested");
  // A file link at config.ini, which comes before nested in the entry order and is replaced under
  // --force.
  fs::create_symlink(folder / "outside/canary.txt", folder / "extracted/config.ini");

  // --force lets the run get past the config.ini link, so it reaches nested and is refused there.
  const PackRun run = inspect({"--extract", extracted(), "--force"}, attached(decoded_stream(sample)));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.errors, "osvari-pack: refusing to write through " + extracted() +
                            "/nested: it is a link, which could lead outside the folder\n");
  // The file link was replaced by a file, not written through, and stays replaced; the folder
  // link was not entered; the files written before the refusal are gone again.
  EXPECT_FALSE(fs::is_symlink(folder / "extracted/config.ini"));
  EXPECT_EQ(read_file(folder / "extracted/config.ini"), "[run]\nfast=1\n");
  EXPECT_TRUE(fs::is_symlink(folder / "extracted/nested"));
  // app.dll and empty.txt were written before the refusal and removed again; only the replaced
  // config.ini and the untouched folder link remain.
  EXPECT_EQ(extracted_tree(), (std::vector<std::string>{"config.ini: [run]\nfast=1\n", "nested -> link"}));
  expect_canaries_intact();
}

}  // namespace
}  // namespace osvari::testing
