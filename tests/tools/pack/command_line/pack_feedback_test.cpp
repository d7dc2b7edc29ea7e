// What osvari-pack tells the user: sizes, the summary line and the progress line.
#include "tools/pack/command_line/pack_feedback.h"

#include <gtest/gtest.h>

#include <sstream>

namespace osvari::pack {
namespace {

// Sizes below 1024 are written in bytes, with the singular for 1. Larger sizes are divided by 1024
// per unit and rounded to one decimal. For example, 1536 / 1024 = 1.5 KiB. 1048575 is one byte
// short of 1 MiB, so it stays in KiB and rounds up to 1024.0 rather than moving to the next unit.
// 342255206 / 1048576 ≈ 326.4 MiB.
TEST(PackFeedback, WritesSizesInBinaryUnitsWithOneDecimal) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},           {1023, "1023 bytes"}, {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},       {1048575, "1024.0 KiB"}, {1048576, "1.0 MiB"}, {342255206, "326.4 MiB"},
      {5ULL << 30, "5.0 GiB"},
  };
  // Streaming the byte count names the failing case in the message.
  for (const auto& test : cases) EXPECT_EQ(human_size(test.bytes), test.text) << test.bytes;
}

// The percentage is attached data over input: 80740352 / 342255206 ≈ 23.6%. 80740352 is exactly 77
// × 1048576. Seconds round to one decimal, so 21.26 gives 21.3. Zero input bytes gives 0.0% and no
// failure. A single entry or frame takes the singular. In the third case 1024 / 10240 = 10.0%,
// while the executable size 280064 / 1024 = 273.5 KiB is shown on its own.
TEST(PackFeedback, SummarisesEntriesSizesRatioFramesAndTime) {
  const struct {
    PackFigures figures;
    const char* line;
  } cases[] = {
      {{.entries = 1900, .input_bytes = 342255206, .attached_data_bytes = 80740352, .frames = 82, .executable_bytes = {}, .seconds = 21.26},
       "1900 entries, 326.4 MiB in, 77.0 MiB compressed (23.6%) in 82 frames, 21.3 s"},
      {{.entries = 1, .input_bytes = 0, .attached_data_bytes = 30, .frames = 1, .executable_bytes = {}, .seconds = 0},
       "1 entry, 0 bytes in, 30 bytes compressed (0.0%) in 1 frame, 0.0 s"},
      // The launcher counts in the executable's size, never in the ratio.
      {{.entries = 2, .input_bytes = 10240, .attached_data_bytes = 1024, .frames = 2, .executable_bytes = 280064, .seconds = 0.04},
       "2 entries, 10.0 KiB in, 1.0 KiB compressed (10.0%) in 2 frames, executable 273.5 KiB, 0.0 s"},
  };
  for (const auto& test : cases) EXPECT_EQ(summary_line(test.figures), test.line);
}

// Each row is terminal, quiet, then whether the progress line and the summary are expected.
TEST(PackFeedback, ShowsProgressOnlyOnATerminalAndNothingWhenQuiet) {
  const struct {
    bool terminal;
    bool quiet;
    bool progress;
    bool summary;
  } cases[] = {
      {true, false, true, true}, {false, false, false, true}, {true, true, false, false}, {false, true, false, false}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << "terminal " << test.terminal << ", quiet " << test.quiet);
    std::ostringstream out;
    // The last two arguments are the entry count and the total input size, which the progress line
    // shows as "4.0 KiB".
    PackFeedback feedback(out, test.terminal, test.quiet, 2, 4096);
    // 1024 of 4096 bytes is 25%.
    feedback.input_read(1024);
    feedback.input_read(1);  // the same percent: not written again
    // The running total reaches 1024 + 1 + 3071 = 4096, which is 100%.
    feedback.input_read(3071);
    feedback.output_written(100);
    feedback.frames_written(3);
    feedback.finish();
    const std::string text = out.str();
    // Each progress update starts with a carriage return so it overwrites the last one. The
    // trailing ESC [K erases the line before the summary is written.
    const std::string progress = "\rosvari-pack: packing 25% of 4.0 KiB\rosvari-pack: packing 100% of 4.0 KiB\r\033[K";
    EXPECT_EQ(text.starts_with(progress), test.progress) << text;
    // The summary's ratio is 100 / 4096 ≈ 2.4%.
    const std::string summary = "osvari-pack: 2 entries, 4.0 KiB in, 100 bytes compressed (2.4%) in 3 frames, ";
    EXPECT_EQ(text.find(summary) != std::string::npos, test.summary) << text;
    if (test.summary) {
      // Elapsed time varies from run to run, so only the line's ending is checked.
      EXPECT_TRUE(text.ends_with(" s\n"));
    }
    if (!test.progress) {
      EXPECT_EQ(text.find('\r'), std::string::npos);
    }
    if (!test.progress && !test.summary) {
      EXPECT_EQ(text, "");
    }
  }
}

// Destroying the object without finish() still erases the progress line. Here 100 of 200 bytes is
// 50%, and no summary follows.
TEST(PackFeedback, ClearsTheProgressLineWhenPackingStopsEarly) {
  std::ostringstream out;
  {
    PackFeedback feedback(out, true, false, 1, 200);
    feedback.input_read(100);
  }
  EXPECT_EQ(out.str(), "\rosvari-pack: packing 50% of 200 bytes\r\033[K");
}

}  // namespace
}  // namespace osvari::pack
