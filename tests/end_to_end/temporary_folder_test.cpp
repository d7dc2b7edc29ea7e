// The temporary folder is the user's setting: however long, or missing, it ends a run in one line
// and exit code 2, and nothing is made for it; a run packed for the cache does not use it at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/onefile_runner.h"
#include "tests/support/sacrificial_area.h"

namespace osvari::testing {
namespace {

namespace fs = std::filesystem;

// Every file and folder below `folder`, as paths relative to it.
std::vector<std::wstring> tree_of(const fs::path& folder) {
  std::vector<std::wstring> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    found.push_back(entry.path().lexically_relative(folder).wstring());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<TestEntry> application() {
  return {{u"hosted_app.dll", built_library(L"hosted_app.dll")}, {u"nested\\data.txt", "packed"}};
}

// TEMP and TMP both, since the system falls back from one to the other.
ProcessOptions with_temporary_folder(const std::wstring& temp) { return {.environment = {{L"TEMP", temp}, {L"TMP", temp}}}; }

TEST(TemporaryFolder, OfAnyLengthEndsTheRunInOneLineWithExitCodeTwo) {
  SacrificialArea area;
  area.add_canary(area.work() / L"canary.txt");
  const OnefileFixture onefile(application());
  const std::vector<std::wstring> before = tree_of(area.work());
  // Around MAX_PATH, where the system's answer changes, and up to the longest value a variable holds.
  for (const std::size_t length : {250u, 258u, 259u, 260u, 261u, 300u, 1000u, 4000u, 4100u, 32000u}) {
    const std::wstring base = area.work().wstring() + L"\\";
    const std::wstring temp = base + std::wstring(length > base.size() ? length - base.size() : 1, L't');
    SCOPED_TRACE(length);
    const ProcessResult result = onefile.run({L"--print-dir"}, with_temporary_folder(temp));
    const std::string lines = without_carriage_returns(result.standard_output + result.standard_error);
    EXPECT_EQ(result.exit_code, 2u) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    EXPECT_TRUE(lines.starts_with("Error, the temporary folder ")) << lines;
    EXPECT_EQ(tree_of(area.work()), before) << "something was made for the temporary folder";
  }
  EXPECT_TRUE(area.harmed_canaries().empty());
}

TEST(TemporaryFolder, AMissingOneIsReportedAndNothingIsMadeForIt) {
  SacrificialArea area;
  area.add_canary(area.work() / L"canary.txt");
  const OnefileFixture onefile(application());
  const std::vector<std::wstring> before = tree_of(area.work());
  const fs::path missing = area.work() / L"missing" / L"deeper";
  const ProcessResult result = onefile.run({L"--print-dir"}, with_temporary_folder(missing.wstring()));
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_EQ(without_carriage_returns(result.standard_output),
            "Error, the temporary folder '" + missing.string() + "' (TEMP) does not exist.\n");
  EXPECT_EQ(result.standard_error, "");
  EXPECT_EQ(tree_of(area.work()), before);

  // The same folder, once it exists, is used and left as it was found.
  fs::create_directories(missing);
  const ProcessResult ran = onefile.run({L"--print-dir", L"--exit", L"5"}, with_temporary_folder(missing.wstring()));
  EXPECT_EQ(ran.exit_code, 5u) << ran.standard_output << ran.standard_error;
  EXPECT_TRUE(value_of(ran.standard_output, "dir").starts_with(missing.string() + "\\onefile_")) << ran.standard_output;
  EXPECT_TRUE(fs::is_empty(missing));
  EXPECT_TRUE(area.harmed_canaries().empty());
}

// The cache folder lies below the local application data: TEMP too long, missing or unset makes
// no difference to a first run (which fills the cache) nor to a later one.
TEST(TemporaryFolder, ARunPackedForTheCacheDoesNotDependOnIt) {
  SacrificialArea area;
  area.add_canary(area.work() / L"canary.txt");
  const OnefileFixture onefile(cached_attached_data_for(application()));
  const fs::path local = area.work() / L"local";
  const fs::path profile = area.work() / L"profile";
  fs::create_directories(local);
  fs::create_directories(profile);
  const std::wstring too_long = area.work().wstring() + L"\\" + std::wstring(2000, L't');
  const struct {
    const char* description;
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> temp;
  } cases[] = {
      {"too long, first run", {{L"TEMP", too_long}, {L"TMP", too_long}}},
      {"too long, from the cache", {{L"TEMP", too_long}, {L"TMP", too_long}}},
      {"missing", {{L"TEMP", (area.work() / L"missing").wstring()}, {L"TMP", (area.work() / L"missing").wstring()}}},
      {"unset", {{L"TEMP", std::nullopt}, {L"TMP", std::nullopt}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    ProcessOptions options{.environment = {{L"LOCALAPPDATA", local.wstring()}, {L"USERPROFILE", profile.wstring()}}};
    options.environment.insert(options.environment.end(), test.temp.begin(), test.temp.end());
    // Not through the fixture's run, which gives the run its own TEMP.
    const ProcessResult result = run_program(onefile.launcher(), {L"--print-dir", L"--exit", L"7"}, options);
    EXPECT_EQ(result.exit_code, 7u) << result.standard_output << result.standard_error;
    EXPECT_TRUE(value_of(result.standard_output, "dir").starts_with((local / L"osvari-onefile").string()))
        << result.standard_output;
  }
  EXPECT_FALSE(fs::exists(area.work() / L"missing"));
  EXPECT_TRUE(area.harmed_canaries().empty());
}

}  // namespace
}  // namespace osvari::testing
