// Unpacking on two threads, through the real launcher: a Ctrl-C while files are being written
// removes the folder, thousands of empty files and an entry past 4 GiB arrive whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/console_interrupt.h"
#include "tests/support/leftovers.h"
#include "tests/support/onefile_runner.h"
#include "tests/support/sacrificial_area.h"

namespace osvari::testing {
namespace {

// In one frame read in order, or in frames of 64 KiB decoded on several threads.
class CtrlCDuringUnpacking : public ::testing::TestWithParam<bool> {};

// The Ctrl-C lands while a few hundred of 8,000 files are on disk, and the launcher must leave no
// folder behind in either stream layout.
TEST_P(CtrlCDuringUnpacking, WhileFilesAreWrittenRemovesTheFolder) {
  SacrificialArea area;
  std::vector<TestEntry> entries = {{u"hosted_app.dll", built_library(L"hosted_app.dll")}};
  // 8,000 files of 2,000 bytes each, spread over 40 folders: for i = 43 the name is "d3\f43",
  // since 43 % 40 = 3.
  for (int i = 0; i < 8000; ++i) {
    const std::string name = std::string("d").append(std::to_string(i % 40)).append("\\f").append(std::to_string(i));
    entries.push_back({std::u16string(name.begin(), name.end()), varied_bytes(2000, i)});
  }
  std::vector<std::size_t> cuts;
  const std::size_t stream_size = decoded_stream(entries).size();
  // Cuts are made only for the framed run, one at each 64 KiB boundary of the decoded stream: a
  // 200,000-byte stream gives 65536, 131072 and 196608.
  for (std::size_t at = 65536; GetParam() && at < stream_size; at += 65536) cuts.push_back(at);
  // Both runs carry the same entries, so they differ only in how the stream is framed.
  OnefileFixture onefile(GetParam() ? framed_attached_data_for(entries, cuts) : attached_data_for(entries));
  make_console_program(onefile.launcher());

  // Well inside the unpacking: a few hundred of the 8,000 files are there.
  const InterruptedRun interrupted = run_with_ctrl_c_when(
      [&] { return onefile.run({L"--exit", L"7"}, {.timeout_ms = 120'000}); },
      [&] {
        // The predicate is polled while the run goes on and returns true once any unpack folder
        // holds more than 300 files.
        for (const std::wstring& folder : onefile.unpack_directories()) {
          if (files_below(onefile.temp_directory() / folder) > 300) return true;
        }
        return false;
      });
  const ProcessResult& result = interrupted.result;

  EXPECT_TRUE(interrupted.ready);
  EXPECT_TRUE(interrupted.generated) << interrupted.generate_error;
  EXPECT_FALSE(result.timed_out);
  // Cut short before the application ran: never reported as success.
  EXPECT_EQ(result.exit_code, 0xC000013Au);
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
  // The interrupted launcher must still have removed its unpack folder.
  EXPECT_EQ(onefile.unpack_directories(), std::vector<std::wstring>{});
  // Nothing outside the test's own area may have been touched by the cleanup.
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// Bool() yields false and true, named in_one_frame and in_frames.
INSTANTIATE_TEST_SUITE_P(Streams, CtrlCDuringUnpacking, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "in_frames" : "in_one_frame"; });

TEST(OverlappedUnpack, ThousandsOfEmptyFilesAreAllCreated) {
  std::vector<TestEntry> entries = {{u"hosted_app.dll", built_library(L"hosted_app.dll")}};
  for (int i = 0; i < 5000; ++i) {
    // 5,000 zero-byte entries in 25 folders: for i = 26 the name is "e1\empty26".
    const std::string name = std::string("e").append(std::to_string(i % 25)).append("\\empty").append(std::to_string(i));
    entries.push_back({std::u16string(name.begin(), name.end()), ""});
  }
  OnefileFixture onefile(entries);
  const ProcessResult result = onefile.run({L"--list-sizes", L"--exit", L"0"});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  std::size_t empty = 0;
  for (const std::string& line : lines_of(result.standard_output)) {
    // The hosted_app.dll line does not start with "file e", so exactly 5,000 matching lines are
    // expected.
    if (line.starts_with("file e") && line.ends_with(" 0")) ++empty;
  }
  EXPECT_EQ(empty, 5000u);
  EXPECT_EQ(onefile.unpack_directories(), std::vector<std::wstring>{});
}

TEST(OverlappedUnpack, AnEntryPast4GiBArrivesWithItsFullSize) {
  // 4294967296 + 1048576 + 7 = 4296015879, so a size cut to 32 bits would be listed as 1048583
  // instead.
  constexpr std::uint64_t huge = (std::uint64_t{1} << 32) + 1048576 + 7;
  OnefileFixture onefile(attached_data_generated(
      {{u"hosted_app.dll", 0, built_library(L"hosted_app.dll")}, {u"huge.bin", huge}, {u"after.txt", 3}}));
  // The long timeout leaves room to write more than 4 GiB.
  const ProcessResult result = onefile.run({L"--list-sizes", L"--exit", L"0"}, {.timeout_ms = 600'000});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  const std::vector<std::string> lines = lines_of(result.standard_output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "file huge.bin " + std::to_string(huge)), lines.end())
      << result.standard_output;
  // after.txt follows the huge entry, so its correct size shows the stream stayed in step past it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "file after.txt 3"), lines.end()) << result.standard_output;
  EXPECT_EQ(onefile.unpack_directories(), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace osvari::testing
