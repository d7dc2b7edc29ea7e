// The whole flow through the real launcher: unpack, child, hand-off, exit code, removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/launcher_copy.h"
#include "tests/support/leftovers.h"
#include "tests/support/onefile_runner.h"
#include "tests/support/sacrificial_area.h"
#include "tests/support/system_text.h"

namespace osvari::testing {
namespace {

// The entries cover an empty file, two sizes one byte apart (32768 and 32769), two files sharing
// the folder "nested" with one more folder below it, a name beyond ASCII and a 3,000,000-byte
// file, so the listing check below sees each of these shapes.
std::vector<TestEntry> application_with_data() {
  return {
      {u"hosted_app.dll", built_library(L"hosted_app.dll")},
      {u"empty.txt", ""},
      {u"exactly_one_chunk.bin", varied_bytes(32768, 2)},
      {u"one_chunk_and_a_byte.bin", varied_bytes(32769, 3)},
      {u"nested\\deeper\\notes.txt", "two folders down"},
      {u"nested\\second.txt", "same folder as another entry"},
      {u"nested\\\u00e9t\u00e9-\u03a9.txt", "a name beyond ASCII"},
      {u"large.bin", varied_bytes(3'000'000, 4)},
  };
}

// The UTF-16 entry name goes through std::filesystem::path to UTF-8 and is copied byte for byte
// into a std::string to match the launcher's printed lines; u"été" becomes five bytes, because
// each é takes two.
std::string utf8_name(const std::u16string& name) {
  std::u8string converted = std::filesystem::path(std::u16string(name)).u8string();
  return std::string(converted.begin(), converted.end());
}

// The run asks the application to list every unpacked file with its size and FNV-1a hash, print
// its folder and exit with 7, so a single run checks content, placement, exit code and removal.
TEST(RunSequence, UnpacksEveryFileRunsTheLibraryAndRemovesTheFolder) {
  const auto entries = application_with_data();
  OnefileFixture onefile(entries);
  const ProcessResult result = onefile.run({L"--list-files", L"--print-dir", L"--exit", L"7"});

  EXPECT_EQ(result.exit_code, 7u) << result.standard_output << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  std::vector<std::string> listed;
  // The output also holds the "dir" line, so only the listing lines are kept for comparison.
  for (const auto& line : lines_of(result.standard_output)) {
    if (line.starts_with("file ")) listed.push_back(line);
  }
  std::vector<std::string> expected;
  for (const auto& entry : entries) {
    std::string name = utf8_name(entry.name);
    std::replace(name.begin(), name.end(), '\\', '/');
    expected.push_back("file " + name + " " + std::to_string(entry.contents.size()) + " " + fnv1a_hex(entry.contents));
  }
  // Both lists are brought to forward slashes and sorted, so neither the order in which files are
  // listed nor the separator the application prints can make the comparison fail.
  for (auto* list : {&listed, &expected}) {
    for (auto& line : *list) std::replace(line.begin(), line.end(), '\\', '/');
    std::sort(list->begin(), list->end());
  }
  EXPECT_EQ(listed, expected);

  // The unpack folder must lie directly in the fixture's TEMP and start with "onefile_"; once the
  // run has returned, no such folder may remain.
  const std::string directory = value_of(result.standard_output, "dir");
  const std::string temp = onefile.temp_directory().string();
  EXPECT_TRUE(directory.starts_with(temp + "\\onefile_")) << directory;
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

class ExitCode : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ExitCode, PassesThroughTheParentUnchanged) {
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}});
  const ProcessResult result = onefile.run({L"--exit", std::to_wstring(GetParam())});
  EXPECT_EQ(result.exit_code, GetParam());
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

// 256, 259 and 300 do not fit in eight bits, 259 is also the value Windows reports as
// STILL_ACTIVE, and 0xC0000005 and 0xFFFFFFFF need all 32 bits, so any narrowing or misreading of
// the code would show.
INSTANTIATE_TEST_SUITE_P(Codes, ExitCode, ::testing::Values(0u, 3u, 7u, 255u, 256u, 259u, 300u, 0xC0000005u, 0xFFFFFFFFu));

// The command line starts with a word other than the launcher path; OSVARI_ORIGINAL_ARGV0 must
// carry that word, while OSVARI_ONEFILE_DIRECTORY names the folder of the real launcher file.
TEST(RunSequence, TheChildSeesTheFourVariables) {
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}});
  const std::wstring typed_name = L"typed-by-the-user";
  const ProcessResult result =
      run_process(onefile.launcher(), typed_name + L" --print-env --print-dir",
                  {.environment = {{L"TEMP", onefile.temp_directory().wstring()},
                                   {L"TMP", onefile.temp_directory().wstring()}}});
  ASSERT_EQ(result.exit_code, 0u) << result.standard_output;
  const std::string parent = value_of(result.standard_output, "OSVARI_ONEFILE_PARENT");
  const std::string start = value_of(result.standard_output, "OSVARI_ONEFILE_START");
  EXPECT_FALSE(parent.empty());
  EXPECT_TRUE(std::all_of(parent.begin(), parent.end(), ::isdigit)) << parent;
  EXPECT_TRUE(std::all_of(start.begin(), start.end(), ::isdigit)) << start;
  // The folder name is built from the two variables the child sees: TEMP, "onefile_", the parent
  // id, "_", the start value.
  EXPECT_EQ(value_of(result.standard_output, "dir"),
            onefile.temp_directory().string() + "\\onefile_" + parent + "_" + start);
  EXPECT_EQ(value_of(result.standard_output, "OSVARI_ONEFILE_DIRECTORY"),
            std::filesystem::path(onefile.launcher()).parent_path().string());
  EXPECT_EQ(value_of(result.standard_output, "OSVARI_ORIGINAL_ARGV0"), "typed-by-the-user");
}

// shell32 drags a dozen libraries into every start; only the parent's split of its command line
// and the folder lookups of "{HOME}" and "{CACHE_DIR}" need it.
TEST(RunSequence, TheChildStartsWithoutTheShellLibrary) {
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}});
  const ProcessResult result =
      run_process(onefile.launcher(), L"app \"two words\" --print-args --print-shell32",
                  {.environment = {{L"TEMP", onefile.temp_directory().wstring()},
                                   {L"TMP", onefile.temp_directory().wstring()}}});
  ASSERT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  EXPECT_EQ(value_of(result.standard_output, "shell32"), "absent");
  // The parent still split its command line: the quoted argument arrives whole.
  EXPECT_EQ(value_of(result.standard_output, "argc"), "4");
}

TEST(RunSequence, ALauncherAtTheRootOfADriveNamesItsDirectoryWithoutABackslash) {
  TemporaryDirectory temp;
  // The copy is named after the temporary folder so that it does not collide with other files at
  // the root of C:.
  const std::wstring launcher = L"C:\\" + temp.path().filename().wstring() + L".exe";  // unique, like its folder
  make_launcher_copy(launcher, attached_data_for({{u"hosted_app.dll", built_library(L"hosted_app.dll")}}));
  const ProcessResult result =
      run_program(launcher, {L"--print-env"},
                  {.environment = {{L"TEMP", temp.path().wstring()}, {L"TMP", temp.path().wstring()}}});
  // The copy is removed before any check, so a failed expectation does not leave it at the drive
  // root.
  std::filesystem::remove(launcher);
  EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  // The expected value is "C:", not "C:\", even though the launcher sits at the root.
  EXPECT_EQ(value_of(result.standard_output, "OSVARI_ONEFILE_DIRECTORY"), "C:");
}

// The first instance prints its folder and relaunches with the remaining options; the second
// prints a different folder and exits with 9; the first reports that code and exits with 0, which
// gives exactly three lines.
TEST(RunSequence, AnApplicationThatStartsItsOwnLauncherAgainStartsARunOfItsOwn) {
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}, {u"data.txt", "x"}});
  const ProcessResult result = onefile.run({L"--print-dir", L"--relaunch", L"--print-dir", L"--exit", L"9"});
  ASSERT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  const auto lines = lines_of(result.standard_output);
  ASSERT_EQ(lines.size(), 3u) << result.standard_output;
  EXPECT_NE(lines[0], lines[1]) << "the second start unpacks into a folder of its own";
  EXPECT_EQ(lines[2], "relaunch exit=9");
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

// A restart after an update, or a second window: the application starts its exe again and
// returns at once. The first run's folder goes; the new instance must not be running from it.
TEST(RunSequence, AnInstanceThatOutlivesTheRunThatStartedItKeepsItsFiles) {
  SacrificialArea area;
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}, {u"data.txt", "kept"}});
  const auto release = onefile.temp_directory() / L"release.txt";
  const auto saved = onefile.temp_directory() / L"saved.txt";
  const ProcessResult result = onefile.run(
      {L"--relaunch-detached", L"--wait-for", release.wstring(), L"--save-file", L"data.txt", saved.wstring()});
  ASSERT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;

  // The first run has ended and removed its own folder; only the new instance's is left.
  bool one_left = false;
  // Polls every 20 ms for up to 30,000 ms until exactly one unpack folder is left, which is the
  // detached instance's folder after the first run has removed its own.
  for (int waited = 0; waited < 30'000 && !one_left; waited += 20) {
    one_left = onefile.unpack_directories().size() == 1;
    if (!one_left) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(one_left);
  // Writing the release file lets the detached instance go on, copy data.txt to the saved path and
  // end.
  std::ofstream(release) << "go";
  bool gone = false;
  for (int waited = 0; waited < 30'000 && !gone; waited += 20) {
    gone = std::filesystem::exists(saved) && onefile.unpack_directories().empty();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone) << "the new instance ends and removes its own folder";
  std::ifstream in(saved, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "kept" shows the detached instance read its own intact copy of data.txt after the first run's
  // folder was gone.
  EXPECT_EQ(contents, "kept");
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(RunSequence, ALibraryWithoutRunCodeIsReported) {
  OnefileFixture onefile({{u"no_entry_point.dll", built_library(L"no_entry_point.dll")}});
  const ProcessResult result = onefile.run({});
  // The report goes to standard output and the run ends with 2.
  EXPECT_EQ(without_carriage_returns(result.standard_output), "Error, DLL entry point not found.\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

TEST(RunSequence, ALibraryTheMainLibraryImportsIsFoundBesideIt) {
  // importing_app.dll imports imported_value.dll, and exit code 4242 shows both loaded; running
  // from an unrelated working folder means the import can only be resolved from the main library's
  // own folder.
  OnefileFixture onefile({{u"importing_app.dll", built_library(L"importing_app.dll")},
                          {u"imported_value.dll", built_library(L"imported_value.dll")}});
  // A working folder of its own, which does not hold the imported library.
  TemporaryDirectory elsewhere;
  const ProcessResult result = onefile.run({}, {.current_directory = elsewhere.path().wstring()});
  EXPECT_EQ(result.exit_code, 4242u) << result.standard_output << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(result.standard_error, "");
}

TEST(RunSequence, AMainLibraryWhoseImportIsMissingNamesItAfterTheReport) {
  OnefileFixture onefile({{u"importing_app.dll", built_library(L"importing_app.dll")}});
  TemporaryDirectory elsewhere;
  const ProcessResult result = onefile.run({}, {.current_directory = elsewhere.path().wstring()});
  EXPECT_EQ(result.exit_code, 2u) << result.standard_output << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  // Standard error holds the load failure with the system text for error 126, followed by a line
  // naming the missing library and the library that imports it.
  EXPECT_EQ(without_carriage_returns(result.standard_error),
            without_carriage_returns("Error, load DLL. ([Error 126] " + system_text_in_report(126) + ")\n") +
                "Missing DLL: imported_value.dll (imported by importing_app.dll)\n");
  EXPECT_TRUE(onefile.unpack_directories().empty());
  // Beyond the unpack folders, nothing at all may be recorded below the fixture's TEMP.
  EXPECT_EQ(records_below(onefile.temp_directory()), std::vector<std::wstring>{});
}

class UnsafeEntryName : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(UnsafeEntryName, EndsTheRunWithItsMessageBeforeTheApplicationRuns) {
  // Each parameter is a name that must be refused: a device name, a device name with an extension
  // inside a folder, a trailing dot, a trailing space, a forward slash and a step up to the parent
  // folder.
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}, {GetParam(), "data"}});
  const auto marker = onefile.temp_directory() / L"child-ran.txt";
  const ProcessResult result = onefile.run({L"--write-parent", marker.wstring()});
  // This check compares the raw output, with its carriage return, where the other tests strip it
  // first.
  EXPECT_EQ(result.standard_output, "Error, unsafe file name in attached data.\r\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(result.exit_code, 2u);
  // --write-parent would create the marker file if the application ran at all, so the marker's
  // absence shows the refusal came before the launch.
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the application ran";
}

INSTANTIATE_TEST_SUITE_P(Names, UnsafeEntryName,
                         ::testing::Values(u"NUL", u"sub\\com1.log", u"v.", u"v ", u"a/b.txt", u"..\\x.txt"));

TEST(RunSequence, AttachedDataWithoutEntriesEndsTheChildWithoutALaunch) {
  // An empty entry list still produces attached data; the run must stop with 2 and no folder left
  // behind.
  OnefileFixture onefile(std::vector<TestEntry>{});
  const ProcessResult result = onefile.run({});
  EXPECT_EQ(without_carriage_returns(result.standard_output), "Error, attached data holds no main library.\n");
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

TEST(RunSequence, AMainLibraryMissingFromTheUnpackFolderIsReportedWithTheSystemText) {
  OnefileFixture onefile({{u"hosted_app.dll", built_library(L"hosted_app.dll")}});
  // The child, a running instance of the same file, starts it again as its own child, but with a
  // start stamp of its own: the new instance takes the child role, and its unpack folder holds
  // nothing.
  const ProcessResult result =
      onefile.run({L"--set-env-to-own-id", L"OSVARI_ONEFILE_PARENT", L"--set-env", L"OSVARI_ONEFILE_START", L"12345",
                   L"--relaunch"});
  // The outer application exits 0 after reporting that its relaunched instance ended with 2, and
  // the load error appears on standard error, not standard output.
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(without_carriage_returns(result.standard_output), "relaunch exit=2\n");
  EXPECT_EQ(without_carriage_returns(result.standard_error),
            without_carriage_returns("Error, load DLL. ([Error 126] " + system_text_in_report(126) + ")\n"));
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

}  // namespace
}  // namespace osvari::testing
