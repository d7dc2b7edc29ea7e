// Real launches: the probe runs launch_child and starts itself as the child, which reports
// the arguments its runtime parsed or ends with a chosen exit code.
#include "launcher/run/child_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "tests/support/launcher_copy.h"
#include "tests/support/process_runner.h"
#include "tests/support/system_text.h"
#include "tests/support/temporary_directory.h"

namespace osvari::testing {
namespace {

std::wstring probe_path() { return build_output_directory() + L"\\launch_probe.exe"; }

using Environment = std::vector<std::pair<std::wstring, std::optional<std::wstring>>>;

// The two fixed variables pick the probe's launch mode and the child's behaviour. The entries in
// more are appended after them.
ProcessOptions launch_options(const std::wstring& child_mode, Environment more = {}) {
  ProcessOptions options;
  options.environment = {{L"OSVARI_PROBE", L"launch"}, {L"OSVARI_PROBE_CHILD", child_mode}};
  options.environment.insert(options.environment.end(), more.begin(), more.end());
  return options;
}

// The echo child writes each argument as a line of hexadecimal code units.
std::vector<std::wstring> decode_arguments(const std::string& output) {
  // Each output line becomes one argument, so an empty line yields an empty argument and ""
  // arguments survive the round trip.
  std::vector<std::wstring> arguments;
  std::istringstream lines(without_carriage_returns(output));
  std::string line;
  while (std::getline(lines, line)) {
    std::wstring argument;
    std::istringstream units(line);
    unsigned unit = 0;
    while (units >> std::hex >> unit) argument.push_back(static_cast<wchar_t>(unit));
    arguments.push_back(argument);
  }
  return arguments;
}

std::vector<std::wstring> split_after_program_name(const std::wstring& command_line) {
  const SplitArguments split(command_line.c_str());
  std::vector<std::wstring> arguments;
  // Index 0, the program name, is skipped because the table's expected lists leave it out.
  for (int index = 1; index < split.count(); ++index) arguments.emplace_back(split[index]);
  return arguments;
}

struct ArgumentsCase {
  const char* label;
  std::wstring arguments;  // as typed after the program name
  std::vector<std::wstring> expected;
};

class ChildArguments : public ::testing::TestWithParam<ArgumentsCase> {};

// The child is started from a copy placed under a directory with a blank, so argument 0 is a path
// that needs quoting. The typed name "typed-name" never reaches the child: it must report the
// copy's full path in that slot instead.
TEST_P(ChildArguments, ArriveAsTheParentSplitThemWithTheFullModulePathFirst) {
  TemporaryDirectory directory;
  // A blank in the module path makes argument 0 need quotes as well.
  const std::filesystem::path probe = directory.path() / L"with blank" / L"probe.exe";
  std::filesystem::create_directories(probe.parent_path());
  std::filesystem::copy_file(probe_path(), probe);

  // With the "plain" case this is "typed-name one two". The child should report the copy's path,
  // then "one" and "two".
  const std::wstring command_line = L"typed-name " + GetParam().arguments;
  const ProcessResult result = run_process(probe.wstring(), command_line, launch_options(L"echo"));
  ASSERT_EQ(result.exit_code, 0u) << result.standard_error;

  std::vector<std::wstring> expected = {probe.wstring()};
  expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
  EXPECT_EQ(decode_arguments(result.standard_output), expected);
  // This checks the table itself against the parent's own split, so a wrong expectation shows up
  // as a table error rather than a launch error.
  EXPECT_EQ(split_after_program_name(command_line), GetParam().expected) << "the table disagrees with the split";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChildArguments,
    ::testing::Values(
        ArgumentsCase{"none", L"", {}},
        ArgumentsCase{"plain", L"one two", {L"one", L"two"}},
        ArgumentsCase{"blank_tab_and_empty",
                      L"\"with blank\" \"\" \"tab\there\" \"\" end",
                      {L"with blank", L"", L"tab\there", L"", L"end"}},
        ArgumentsCase{"quotes_and_backslashes",
                      L"a\\\"b \"c\\\\\" \\\\server\\share\\ \"x \\\\\\\"y\" \\\"",
                      {L"a\"b", L"c\\", L"\\\\server\\share\\", L"x \\\"y", L"\""}},
        ArgumentsCase{"line_feed_and_vertical_tab", L"\"a\nb\" \"c\vd\"", {L"a\nb", L"c\vd"}},
        ArgumentsCase{"non_ascii", L"\u0416\u00e9 \"\u0416 \u00e9\"", {L"\u0416\u00e9", L"\u0416 \u00e9"}}),
    [](const auto& info) { return std::string(info.param.label); });

class ChildExitCode : public ::testing::TestWithParam<std::uint32_t> {};

// The values include codes above 8 and 16 bits and the all-ones 32-bit value. Each must come back
// unchanged as the parent's exit code.
TEST_P(ChildExitCode, IsPassedOnWithAll32Bits) {
  const ProcessResult result =
      run_program(probe_path(), {}, launch_options(L"exit", {{L"OSVARI_PROBE_EXIT_CODE", std::to_wstring(GetParam())}}));
  EXPECT_EQ(result.exit_code, GetParam()) << result.standard_output << result.standard_error;
}

INSTANTIATE_TEST_SUITE_P(Values, ChildExitCode, ::testing::Values(0u, 3u, 300u, 259u, 0xC0000005u, 0xFFFFFFFFu));

// The unpack directory holds a nested file, so removal has to be recursive. Exit code 7 shows the
// child's code still passes on after the cleanup.
TEST(ChildLaunch, RemovesTheUnpackDirectoryAfterTheChildHasEnded) {
  TemporaryDirectory directory;
  const std::filesystem::path unpack = directory.path() / L"unpack";
  write_file(unpack / L"sub" / L"file.txt", "data");
  const ProcessResult result = run_program(
      probe_path(), {}, launch_options(L"exit", {{L"OSVARI_PROBE_EXIT_CODE", L"7"}, {L"OSVARI_PROBE_UNPACK_DIRECTORY", unpack.wstring()}}));
  EXPECT_EQ(result.exit_code, 7u) << result.standard_output << result.standard_error;
  EXPECT_FALSE(std::filesystem::exists(unpack));
}

TEST(ChildLaunch, CommandLineBeyond32766UnitsEndsTheRunBeforeLaunching) {
  TemporaryDirectory directory;
  const std::filesystem::path unpack = directory.path() / L"unpack";
  write_file(unpack / L"file.txt", "data");
  // Fits in the parent's own command line; with the full module path as argument 0 the child's
  // line (path, blank, argument) would need 32767 units.
  const std::wstring command_line = L"p " + std::wstring(32766 - probe_path().size(), L'a');
  ASSERT_LE(command_line.size(), 32767u);
  const ProcessResult result = run_process(
      probe_path(), command_line, launch_options(L"echo", {{L"OSVARI_PROBE_UNPACK_DIRECTORY", unpack.wstring()}}));
  // The limit report goes to standard output while standard error stays empty, and the run ends
  // with code 2.
  EXPECT_EQ(without_carriage_returns(result.standard_output),
            "Error, internal limit reached: the command line does not fit in 32767 code units.\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 2u);
  // No child ran, so the unpack directory must be left in place.
  EXPECT_TRUE(std::filesystem::exists(unpack / L"file.txt"));
}

// The longest line CreateProcessW passes on whole: 32766 units and the terminator.
TEST(ChildLaunch, CommandLineOf32766UnitsArrivesWhole) {
  // One unit shorter than the failing case: N + 1 + (32765 - N) = 32766 units for the child.
  const std::wstring command_line = L"p " + std::wstring(32765 - probe_path().size(), L'a');
  const ProcessResult result = run_process(probe_path(), command_line, launch_options(L"echo"));
  // Only the first 200 characters are printed on failure, because the full echo runs to tens of
  // thousands of characters.
  ASSERT_EQ(result.exit_code, 0u) << result.standard_output.substr(0, 200);
  const auto arguments = decode_arguments(result.standard_output);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], probe_path());
  EXPECT_EQ(arguments[1], std::wstring(32765 - probe_path().size(), L'a'));
}

TEST(ChildLaunch, ChildThatCannotBeStartedIsReportedAndTheUnpackDirectoryStays) {
  TemporaryDirectory directory;
  const std::filesystem::path probe = directory.path() / L"probe.exe";
  std::filesystem::copy_file(probe_path(), probe);
  const std::filesystem::path unpack = directory.path() / L"unpack";
  write_file(unpack / L"file.txt", "data");
  // The probe moves its own file away, so starting it again finds nothing.
  const ProcessResult result =
      run_program(probe.wstring(), {},
                  launch_options(L"echo", {{L"OSVARI_PROBE_UNPACK_DIRECTORY", unpack.wstring()},
                                           {L"OSVARI_PROBE_RENAME_SELF_TO", (directory.path() / L"moved.exe").wstring()}}));
  // A failed start writes nothing to standard output. The report on standard error carries the
  // system error number 2 and its system text, and the run ends with code 2.
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(without_carriage_returns(result.standard_error),
            without_carriage_returns("Error, couldn't launch child ([Error 2] " + system_text_in_report(2) + ")\n"));
  EXPECT_EQ(result.exit_code, 2u);
  // The unpack directory is kept when the child cannot be started, just as when the line is too
  // long.
  EXPECT_TRUE(std::filesystem::exists(unpack / L"file.txt"));
}

TEST(LaunchFailureAdvice, SaysWhatToDoWhereTheLauncherKnows) {
  const std::wstring longest(259, L'a');
  const std::wstring too_long(260, L'a');
  // Code 740 gives the administrator advice, for an ordinary path and for a 259-unit path alike.
  EXPECT_EQ(launch_failure_advice(L"C:\\app\\app.exe", 740),
            "The program must run as administrator: start this executable with \"Run as administrator\"");
  EXPECT_EQ(launch_failure_advice(longest, 740),
            "The program must run as administrator: start this executable with \"Run as administrator\"");
  // A 260-unit path gives the length advice even with an unrelated code. The message quotes the
  // count, the limit of 259 and the whole path.
  EXPECT_EQ(launch_failure_advice(too_long, 123),
            "Path too long to start a program from: 260 characters, Windows takes at most 259 (" +
                std::string(260, 'a') + ")");
  // At 259 units, none of these codes has advice, so the result is empty.
  for (const std::uint32_t code : {2u, 5u, 193u, 741u}) EXPECT_EQ(launch_failure_advice(longest, code), "") << code;
}

}  // namespace
}  // namespace osvari::testing
