// Executables packed for the extraction cache, run for real: the cache folder is filled once
// and atomically, checked and repaired at each start, never taken from another payload, old
// ones go, and links are refused. Every run has a private LOCALAPPDATA, USERPROFILE and TEMP.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <latch>
#include <memory>
#include <random>
#include <thread>

#include "tests/support/console_interrupt.h"
#include "tests/support/hex_units.h"
#include "tests/support/leftovers.h"
#include "tests/support/onefile_runner.h"
#include "tests/support/sacrificial_area.h"
#include "tests/support/unix_link.h"

namespace osvari::testing {
namespace {

namespace fs = std::filesystem;

// Three base entries plus extra_files files many\file0.bin onward, each 4,000 varied bytes seeded
// i+2; a listing thus has 3 + extra_files lines, e.g. 300 extra give the 303 checked below, and
// 600 extra end with many\file599.bin.
std::vector<TestEntry> application(const std::string& data = "packed", int extra_files = 0) {
  std::vector<TestEntry> entries{{u"hosted_app.dll", built_library(L"hosted_app.dll")},
                                 {u"data.txt", data},
                                 {u"sub\\deeper\\nested.bin", varied_bytes(70'000)}};
  for (int i = 0; i < extra_files; ++i) {
    const std::string number = std::to_string(i);
    entries.push_back({u"many\\file" + std::u16string(number.begin(), number.end()) + u".bin",
                       varied_bytes(4'000, static_cast<unsigned>(i + 2))});
  }
  return entries;
}

// True for anything at the path, file or folder: only a failed attribute query counts as absent.
bool is_present(const fs::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The error_code overload makes a missing folder give an empty list instead of throwing; sorting
// lets lists compare equal whatever order the system returns.
std::vector<std::wstring> names_in(const fs::path& folder) {
  std::vector<std::wstring> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A launcher copy with its own local application data and profile beside its TEMP.
class CachedApplication {
 public:
  // Builds the attached data for entries and delegates. Passing another fixture's
  // cache_root().parent_path() as local makes two executables share one local application data
  // folder and so one cache root.
  explicit CachedApplication(const std::vector<TestEntry>& entries, const std::wstring& exe_name = L"app.exe",
                             fs::path local = {})
      : CachedApplication(cached_attached_data_for(entries), exe_name, std::move(local)) {}
  CachedApplication(const std::string& attached_data, const std::wstring& exe_name, fs::path local)
      : onefile_(attached_data, exe_name),
        local_(local.empty() ? onefile_.temp_directory().parent_path() / L"local" : std::move(local)) {
    fs::create_directories(local_);
    fs::create_directories(profile());
  }

  // A sibling of TEMP like local_, created by the constructor so that USERPROFILE names an
  // existing folder.
  [[nodiscard]] fs::path profile() const { return onefile_.temp_directory().parent_path() / L"profile"; }
  [[nodiscard]] fs::path cache_root() const { return local_ / L"osvari-onefile"; }
  [[nodiscard]] const OnefileFixture& onefile() const { return onefile_; }

  // Only LOCALAPPDATA and USERPROFILE are set here; runs that need more, such as a timeout, start
  // from this value and call the fixture's run themselves.
  [[nodiscard]] ProcessOptions options() const {
    return {.environment = {{L"LOCALAPPDATA", local_.wstring()}, {L"USERPROFILE", profile().wstring()}}};
  }
  // Merges extra into options(): its environment is appended after the two variables, and only
  // before_start and current_directory are taken over; other fields of extra are dropped.
  ProcessResult run(const std::vector<std::wstring>& arguments, ProcessOptions extra = {}) const {
    ProcessOptions all = options();
    all.environment.insert(all.environment.end(), extra.environment.begin(), extra.environment.end());
    all.before_start = extra.before_start;
    all.current_directory = extra.current_directory;
    return onefile_.run(arguments, all);
  }
  // The folders below the cache root: cache folders and any fill left behind.
  [[nodiscard]] std::vector<std::wstring> cache_entries() const { return names_in(cache_root()); }

 private:
  OnefileFixture onefile_;
  fs::path local_;
};

// The file lines of --list-files, which name every file with its size and hash.
std::vector<std::string> file_lines(const std::string& output) {
  std::vector<std::string> files;
  for (const std::string& line : lines_of(output)) {
    if (line.starts_with("file ")) files.push_back(line);
  }
  return files;
}

// Runs the application until `done` holds (two minutes at most) and returns whether it did:
// what killed or finished fills left goes while a later run's application runs.
bool holds_while_a_run_waits(const CachedApplication& app, const std::function<bool()>& done) {
  // The release file lies beside the cache root and is removed first, so one left by an earlier
  // call cannot end the waiting run at once.
  const fs::path release = app.cache_root().parent_path() / L"release.txt";
  std::error_code ignored;
  fs::remove(release, ignored);
  ProcessResult waited;
  // The path is quoted for the command line; the run blocks on it while done is polled.
  std::thread waiting([&] { waited = app.run({L"--wait-for", L"\"" + release.wstring() + L"\""}); });
  const bool held = eventually(done, std::chrono::seconds(120));
  // Written whether or not done held, so the waiting run always ends and the join returns.
  write_file(release, "go");
  waiting.join();
  EXPECT_EQ(waited.exit_code, 0u) << waited.standard_output << waited.standard_error;
  // Returned rather than asserted, so callers can add their own details to the failure.
  return held;
}

TEST(CachedRun, FillsOnceKeepsTheFolderAndRunsFromItLater) {
  SacrificialArea area;
  const CachedApplication app(application());
  // argv is the launcher plus these eight arguments, the argc of 9 checked below: arg[5] is x y
  // and arg[6] the empty argument.
  const ProcessResult first =
      app.run({L"--print-dir", L"--print-env", L"--list-files", L"--print-args", L"\"x y\"", L"\"\"", L"--exit", L"7"},
              {.current_directory = area.current().wstring()});
  ASSERT_EQ(first.exit_code, 7u) << first.standard_output << first.standard_error;
  const std::vector<std::wstring> entries = app.cache_entries();
  ASSERT_EQ(entries.size(), 1u);
  // The cache folder is app- followed by 16 characters, 20 in all.
  EXPECT_TRUE(entries[0].starts_with(L"app-") && entries[0].size() == 4 + 16) << fs::path(entries[0]).string();
  const fs::path folder = app.cache_root() / entries[0];
  // The application reports the cache folder itself as its directory.
  EXPECT_EQ(value_of(first.standard_output, "dir"), folder.string());
  EXPECT_EQ(file_lines(first.standard_output).size(), 3u) << first.standard_output;
  // The same four variables as a run without the cache.
  EXPECT_NE(value_of(first.standard_output, "OSVARI_ONEFILE_PARENT"), "(unset)");
  EXPECT_NE(value_of(first.standard_output, "OSVARI_ONEFILE_START"), "(unset)");
  EXPECT_EQ(value_of(first.standard_output, "OSVARI_ONEFILE_DIRECTORY"),
            fs::path(app.onefile().launcher()).parent_path().string());
  // A cached run leaves no per-run unpack folder behind.
  EXPECT_EQ(app.onefile().unpack_directories(), std::vector<std::wstring>{});
  // argv[0] is the launcher's full path, the other arguments arrive whole.
  EXPECT_EQ(value_of(first.standard_output, "argc"), "9");
  EXPECT_EQ(value_of(first.standard_output, "arg[0]"), hex_units(app.onefile().launcher()));
  EXPECT_EQ(value_of(first.standard_output, "arg[5]"), hex_units(L"x y"));
  EXPECT_EQ(value_of(first.standard_output, "arg[6]"), "");

  // The later run must reuse the folder and files; its exit code 0x1234, 4660, shows that codes
  // above a byte pass through.
  const ProcessResult later = app.run({L"--print-dir", L"--list-files", L"--exit", L"0x1234"});
  EXPECT_EQ(later.exit_code, 0x1234u) << later.standard_output << later.standard_error;
  EXPECT_EQ(value_of(later.standard_output, "dir"), folder.string());
  EXPECT_EQ(file_lines(later.standard_output), file_lines(first.standard_output));
  // No second folder appears: the cache was filled once.
  EXPECT_EQ(app.cache_entries(), entries);
  EXPECT_EQ(app.onefile().unpack_directories(), std::vector<std::wstring>{});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// The application runs in the process the user started; one it starts of its own executable
// with the inherited environment enters the same cache folder at once.
TEST(CachedRun, TheApplicationStartingItsOwnExecutableAgainRunsFromTheSameFolder) {
  SacrificialArea area;
  const CachedApplication app(application());
  // Expects three lines: the outer directory, the relaunched run's directory, and the relaunch
  // report with the child's exit code 5, while the outer run itself exits 0.
  const ProcessResult result = app.run({L"--print-dir", L"--relaunch", L"--print-dir", L"--exit", L"5"});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  const std::vector<std::string> lines = lines_of(result.standard_output);
  ASSERT_EQ(lines.size(), 3u) << result.standard_output;
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[2], "relaunch exit=5");
  EXPECT_EQ(app.cache_entries().size(), 1u);
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, TwoFirstRunsAtOnceBothSucceedAndLeaveOneFolder) {
  SacrificialArea area;
  // 300 extra files make the fill long enough for the two runs to overlap.
  const CachedApplication app(application("packed", 300));
  ProcessResult results[2];
  // The second run starts on a thread while the first runs here; both have ended before the
  // results are read.
  std::thread second([&] { results[1] = app.run({L"--list-files"}); });
  results[0] = app.run({L"--list-files"});
  second.join();
  for (const ProcessResult& result : results) {
    EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
    EXPECT_EQ(file_lines(result.standard_output).size(), 303u);
  }
  // Both runs must see identical files, whichever fill won.
  EXPECT_EQ(file_lines(results[0].standard_output), file_lines(results[1].standard_output));
  const std::vector<std::wstring> entries = app.cache_entries();
  // Exactly one folder: the losing fill must not leave its own behind.
  ASSERT_EQ(entries.size(), 1u) << fs::path(entries.back()).string();
  EXPECT_TRUE(entries[0].starts_with(L"app-"));
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, AKilledFillLeavesNothingUsableAndALaterRunClearsItAway) {
  SacrificialArea area;
  // 1,500 extra files keep the fill running long enough to be caught part way.
  const CachedApplication app(application("packed", 1500));
  std::atomic<std::uint32_t> process_id{0};
  std::atomic<bool> killed{false};
  // Polls every 2 ms for up to 30 seconds for a fill folder with more than 20 files under many,
  // then terminates the run with code 9; process_id stays 0 until before_start has reported the
  // process.
  std::thread killer([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      for (const std::wstring& name : app.cache_entries()) {
        // Some files of the fill are written: kill it part way.
        if (name.starts_with(L"onefile_") && names_in(app.cache_root() / name / L"many").size() > 20 &&
            process_id != 0) {
          HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, process_id);
          // Records whether the kill was made, so the assert below tells a fill that finished too
          // soon from a failed kill.
          killed = process != nullptr && TerminateProcess(process, 9);
          if (process != nullptr) CloseHandle(process);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // before_start hands the process id to the killer thread before the process runs.
  const ProcessResult cut = app.run({L"--exit", L"0"}, {.before_start = [&](std::uint32_t id) { process_id = id; }});
  killer.join();
  ASSERT_TRUE(killed.load()) << "the fill ended before it could be killed";
  EXPECT_EQ(cut.exit_code, 9u);
  std::vector<std::wstring> left = app.cache_entries();
  ASSERT_EQ(left.size(), 1u);
  // The only entry is the fill folder: the cache name was never reached.
  EXPECT_TRUE(left[0].starts_with(L"onefile_")) << "a cut-short fill must never be at the cache name";

  // Counted before the later run starts sweeping, for the failure message below.
  const std::size_t files_left = names_in(app.cache_root() / left[0] / L"many").size();
  const ProcessResult later = app.run({L"--list-files"});
  EXPECT_EQ(later.exit_code, 0u) << later.standard_output << later.standard_error;
  // 1,503 lines: the three base files plus the 1,500 extra ones, filled anew.
  EXPECT_EQ(file_lines(later.standard_output).size(), 1503u);
  // A run from the cache clears what is left away while its application runs.
  EXPECT_TRUE(holds_while_a_run_waits(app, [&] { return app.cache_entries().size() == 1; }))
      << files_left << " files left by the cut-short fill";
  const std::vector<std::wstring> entries = app.cache_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with(L"app-"));
  // Besides the folders, nothing that records_below reports may remain under the cache root.
  EXPECT_EQ(records_below(app.cache_root()), std::vector<std::wstring>{});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// The sweep of what killed fills left leaves the start of an application in this process alone:
// at its start the application finds such a folder as the run before left it, whether it ends
// at once (the sweep then follows its end) or outlasts the allowance (the sweep then runs beside
// it). Either way its run takes some of the folder.
TEST(CachedRun, TheApplicationFindsAKilledFillAsLeftAndItsRunStillTakesSomeOfIt) {
  SacrificialArea area;
  const CachedApplication app(application());
  // The first run prints its parent and start values, from which the name of a fill of that ended
  // run is built.
  const ProcessResult first = app.run({L"--print-env"});
  ASSERT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  // The leftover is named onefile_<parent>_<start> after a run that has ended, which makes it
  // sweepable.
  const std::wstring ended_run = L"onefile_" + wide(value_of(first.standard_output, "OSVARI_ONEFILE_PARENT")) + L"_" +
                                 wide(value_of(first.standard_output, "OSVARI_ONEFILE_START"));
  // A onefile_ folder that belongs to no run must outlast every sweep in this test.
  area.add_canary(app.cache_root() / L"onefile_keep" / L"canary.txt");
  // Two application lengths: ending at once, so the sweep follows the end, and sleeping 1,500 ms,
  // so the sweep runs beside it.
  for (const std::vector<std::wstring>& length :
       {std::vector<std::wstring>{L"--exit", L"0"}, std::vector<std::wstring>{L"--sleep", L"1500"}}) {
    SCOPED_TRACE(length.front());
    const fs::path leftover = app.cache_root() / ended_run;
    constexpr int leftover_files = 2'000;
    // 2,000 files, recreated on each pass because the previous pass's sweep removed the leftover.
    make_recorded_leftover(leftover, leftover_files);
    // --count-files reports the files under the leftover as the application starts.
    std::vector<std::wstring> arguments = {L"--count-files", L"\"" + leftover.wstring() + L"\""};
    arguments.insert(arguments.end(), length.begin(), length.end());
    // Each run sweeps for 30 ms at least: on a loaded machine one run may take no file, a few
    // surely take some.
    std::size_t before = leftover_files;
    // Up to five runs, stopping once one has taken a file; each must find the leftover as the run
    // before left it, e.g. 2,000 at first, then whatever files_below counted after the previous
    // run.
    for (int run = 0; run < 5 && before == static_cast<std::size_t>(leftover_files); ++run) {
      const ProcessResult result = app.run(arguments);
      EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
      EXPECT_EQ(value_of(result.standard_output, "files"), std::to_string(before)) << "swept before the start";
      before = files_below(leftover);
    }
    EXPECT_LT(before, static_cast<std::size_t>(leftover_files)) << "no run took any of the leftover";
    // A later waiting run must then remove the leftover entirely.
    EXPECT_TRUE(holds_while_a_run_waits(app, [&] { return !is_present(leftover); }));
  }
  EXPECT_EQ(records_below(app.cache_root()), std::vector<std::wstring>{});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// Widens each UTF-16 unit to wchar_t and lets fs::path give the narrow string used for expected
// lines and failure messages.
std::string utf8_name(const std::u16string& name) {
  return fs::path(std::wstring(name.begin(), name.end())).string();
}

// What --list-files prints for `entries`, sorted.
std::vector<std::string> expected_file_lines(const std::vector<TestEntry>& entries) {
  // Each line is file, name, size in bytes and the FNV-1a hex of the contents, e.g. file data.txt
  // 6 and a hash for packed; sorted because the listing order is not relied on.
  std::vector<std::string> lines;
  for (const TestEntry& entry : entries) {
    lines.push_back("file " + utf8_name(entry.name) + " " + std::to_string(entry.contents.size()) + " " +
                    fnv1a_hex(entry.contents));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> sorted_file_lines(const std::string& output) {
  std::vector<std::string> lines = file_lines(output);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The entries whose file in `folder` is missing or differs from its source in any byte.
std::vector<std::string> differing_files(const fs::path& folder, const std::vector<TestEntry>& entries) {
  std::vector<std::string> differing;
  for (const TestEntry& entry : entries) {
    const fs::path path = folder / std::wstring(entry.name.begin(), entry.name.end());
    // Each file is read whole, so a change at the same size is caught too.
    if (!is_present(path) || read_file(path) != entry.contents) differing.push_back(utf8_name(entry.name));
  }
  return differing;
}

// Eight first runs at the same moment, some of them killed at random moments of their fill:
// every run that is not killed sees all its files right, every cached file is byte for byte its
// source afterwards, and the fills the killed runs left go while a later run's application runs.
TEST(CachedRunsAtOnce, EightFirstRunsSomeKilledDuringTheirFills) {
  SacrificialArea area;
  const std::vector<TestEntry> entries = application("packed", 300);
  // The seed is printed so a failing set of kill moments can be repeated.
  const unsigned seed = std::random_device{}();
  std::cout << "[          ] kill moments from seed " << seed << "\n";
  std::mt19937 random(seed);
  // From just after the process is let run: under Wine a process killed while still suspended
  // at its creation may never end.
  std::uniform_int_distribution<int> moment_ms(30, 600);

  // A round without kills first, then one with kills, each with its own fixture and executable
  // name so their caches stay apart.
  for (const bool with_kills : {false, true}) {
    SCOPED_TRACE(with_kills ? "some killed" : "none killed");
    const CachedApplication app(entries, with_kills ? L"killed_fills.exe" : L"app.exe");
    constexpr int runs = 8;
    std::vector<ProcessResult> results(runs);
    std::vector<int> kill_after_ms(runs, -1);
    if (with_kills) {
      // Only runs 0, 2, 4 and 6 get a kill moment: at most four of eight are killed, and every odd
      // run must succeed.
      for (int i = 0; i < runs; i += 2) kill_after_ms[i] = moment_ms(random);
    }
    // The latch releases all eight threads together so their fills overlap.
    std::latch ready(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i) {
      threads.emplace_back([&, i] {
        std::thread killer;
        ProcessOptions options;
        if (kill_after_ms[i] >= 0) {
          // Starts the killer once the process id is known; killer is local to this thread's
          // lambda, captured by reference and joined after the run.
          options.before_start = [&killer, delay = kill_after_ms[i]](std::uint32_t id) {
            killer = std::thread([id, delay] {
              std::this_thread::sleep_for(std::chrono::milliseconds(delay));
              kill_process(id, 9, false);
            });
          };
        }
        ready.arrive_and_wait();
        results[i] = app.run({L"--list-files"}, options);
        // Joined even when the run ended first.
        if (killer.joinable()) killer.join();
      });
    }
    for (std::thread& thread : threads) thread.join();
    int killed = 0;
    for (int i = 0; i < runs; ++i) {
      // A run counts as killed only if it had a kill moment and ended with code 9; one whose kill
      // came too late must have succeeded with every file listed.
      if (kill_after_ms[i] >= 0 && results[i].exit_code == 9u) {
        ++killed;
        continue;
      }
      EXPECT_EQ(results[i].exit_code, 0u) << results[i].standard_output << results[i].standard_error;
      EXPECT_EQ(sorted_file_lines(results[i].standard_output), expected_file_lines(entries)) << "run " << i;
    }
    std::cout << "[          ] " << killed << " of " << runs << " first runs killed during their fill\n";

    // A run after all of them must see every file right, whatever the killed fills left.
    const ProcessResult later = app.run({L"--list-files"});
    EXPECT_EQ(later.exit_code, 0u) << later.standard_output << later.standard_error;
    EXPECT_EQ(sorted_file_lines(later.standard_output), expected_file_lines(entries));
    std::vector<std::wstring> caches;
    // Leftover fills start with onefile_; exactly one real cache folder may exist.
    for (const std::wstring& name : app.cache_entries()) {
      if (!name.starts_with(L"onefile_")) caches.push_back(name);
    }
    ASSERT_EQ(caches.size(), 1u);
    // Every cached file must equal its source byte for byte.
    EXPECT_EQ(differing_files(app.cache_root() / caches[0], entries), std::vector<std::string>{});

    // Waits until only the cache folder remains, meaning every killed fill was swept.
    EXPECT_TRUE(holds_while_a_run_waits(app, [&] { return app.cache_entries() == caches; }));
    EXPECT_EQ(records_below(app.cache_root()), std::vector<std::wstring>{});
  }
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// A label for the test name and a captureless lambda that damages the filled cache folder.
struct DamageCase {
  const char* label;
  void (*damage)(const fs::path& folder);
};

class DamagedCache : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCache, IsRepairedAtTheNextStart) {
  SacrificialArea area;
  const CachedApplication app(application());
  const ProcessResult first = app.run({L"--list-files"});
  ASSERT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  const fs::path folder = app.cache_root() / app.cache_entries().at(0);
  GetParam().damage(folder);
  // A file the application made itself must outlast the repair and show in the listing, with size
  // 5 for stays.
  write_file(folder / L"made_by_the_application.txt", "stays");

  const ProcessResult repaired = app.run({L"--list-files"});
  EXPECT_EQ(repaired.exit_code, 0u) << repaired.standard_output << repaired.standard_error;
  // The first run's lines plus the application's own file, both lists sorted since the listing
  // order may differ.
  std::vector<std::string> expected = file_lines(first.standard_output);
  expected.push_back("file made_by_the_application.txt 5 " + fnv1a_hex("stays"));
  std::vector<std::string> seen = file_lines(repaired.standard_output);
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedCache,
    ::testing::Values(
        DamageCase{"deleted_file", [](const fs::path& folder) { fs::remove(folder / L"data.txt"); }},
        DamageCase{"shortened_file",
                   [](const fs::path& folder) { fs::resize_file(folder / L"sub" / L"deeper" / L"nested.bin", 10); }},
        DamageCase{"longer_file", [](const fs::path& folder) { write_file(folder / L"data.txt", "packed and more"); }},
        DamageCase{"deleted_folder", [](const fs::path& folder) { fs::remove_all(folder / L"sub"); }},
        DamageCase{"deleted_main_library", [](const fs::path& folder) { fs::remove(folder / L"hosted_app.dll"); }},
        DamageCase{"changed_in_place_at_the_same_size",
                   [](const fs::path& folder) { write_file(folder / L"data.txt", "PACKED"); }},
        DamageCase{"main_library_changed_in_place_at_the_same_size",
                   [](const fs::path& folder) {
                     // Opens the library without sharing and overwrites two bytes at offset 2000
                     // with 0xCC, leaving its size unchanged.
                     HANDLE file = CreateFileW((folder / L"hosted_app.dll").c_str(), GENERIC_WRITE, 0, nullptr,
                                               OPEN_EXISTING, 0, nullptr);
                     ASSERT_NE(file, INVALID_HANDLE_VALUE);
                     SetFilePointer(file, 2000, nullptr, FILE_BEGIN);
                     DWORD written = 0;
                     WriteFile(file, "\xCC\xCC", 2, &written, nullptr);
                     CloseHandle(file);
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// The write time, in 100 ns units, that the launcher gives each cached file; tests compare write
// times against it to see changes in place.
constexpr std::uint64_t cached_file_time = 125'911'584'000'000'000ull;  // 2000-01-01 UTC

std::uint64_t write_time_of(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // 0 for a path that cannot be queried, such as a missing file, which never equals
  // cached_file_time.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The attached data with its frame's checksum (the four bytes before the 13-byte trailer)
// changed: the same cache id and index, but decoding fails once the frame has been read.
std::string with_damaged_checksum(std::string attached_data) {
  // size minus 14 is the last byte before the 13-byte trailer; e.g. with 1,000 bytes it is index
  // 986, while 987 to 999 are the trailer.
  attached_data[attached_data.size() - 13 - 1] ^= 0x5A;
  return attached_data;
}

// A cached file is sealed with a known write time, so that a change in place shows; an
// executable that cannot verify its repair leaves what was wrong missing, never wrong.
TEST(CachedRun, ADamagedExecutableLeavesWrongEntriesMissingAndTheNextGoodRunRepairsThem) {
  SacrificialArea area;
  const CachedApplication app(application());
  const ProcessResult first = app.run({L"--list-files"});
  ASSERT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  const fs::path folder = app.cache_root() / app.cache_entries().at(0);
  // Every cached file carries the fixed write time after the first fill.
  for (const wchar_t* name : {L"hosted_app.dll", L"data.txt", L"sub\\deeper\\nested.bin"}) {
    EXPECT_EQ(write_time_of(folder / name), cached_file_time) << fs::path(name).string();
  }
  // data.txt is deleted and nested.bin rewritten at its size with other bytes: one entry missing,
  // one wrong in place.
  fs::remove(folder / L"data.txt");
  write_file(folder / L"sub" / L"deeper" / L"nested.bin", varied_bytes(70'000, 9));  // same size, other bytes
  // The damaged executable has the same name and shares the cache root, so it finds the same
  // folder to repair but fails decoding.
  const CachedApplication damaged(with_damaged_checksum(cached_attached_data_for(application())), L"app.exe",
                                  app.cache_root().parent_path());

  const ProcessResult failed = damaged.run({L"--list-files"});

  EXPECT_EQ(failed.exit_code, 2u) << failed.standard_output << failed.standard_error;
  EXPECT_EQ(without_carriage_returns(failed.standard_output), "Error, couldn't decode attached data.\n");
  // The missing file stays missing and the wrong one is taken away, not left wrong; the intact
  // library keeps its sealed time.
  EXPECT_FALSE(is_present(folder / L"data.txt"));
  EXPECT_FALSE(is_present(folder / L"sub" / L"deeper" / L"nested.bin")) << "a wrong entry was left in place";
  EXPECT_EQ(write_time_of(folder / L"hosted_app.dll"), cached_file_time);
  // No repair folder is left beside the cache folder.
  EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{folder.filename().wstring()}) << "the repair's folder stayed";

  // The good executable then restores both files.
  const ProcessResult repaired = app.run({L"--list-files"});
  EXPECT_EQ(repaired.exit_code, 0u) << repaired.standard_output << repaired.standard_error;
  EXPECT_EQ(file_lines(repaired.standard_output), file_lines(first.standard_output));
  EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{folder.filename().wstring()});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// Holds the fill folder of a first run open without delete sharing, which makes the system
// refuse to rename it, as a scanner looking at a fresh file does; released once the fill's
// last file is sealed and `more` has passed, or when the run ends.
class FillHolder {
 public:
  // Polls for up to 60 seconds. A onefile_ folder, once seen, is opened with read and write
  // sharing but no delete sharing, with FILE_FLAG_BACKUP_SEMANTICS, which opening a folder needs.
  // With more above zero the handle closes that long after the last entry shows the sealed time;
  // with zero it is held until release.
  FillHolder(const CachedApplication& app, std::wstring last_entry, std::chrono::milliseconds more)
      : thread_([this, &app, last_entry = std::move(last_entry), more] {
          const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          HANDLE held = INVALID_HANDLE_VALUE;
          while (!done_ && std::chrono::steady_clock::now() < end) {
            if (held == INVALID_HANDLE_VALUE) {
              for (const std::wstring& name : app.cache_entries()) {
                if (!name.starts_with(L"onefile_")) continue;
                fill_ = app.cache_root() / name;
                held = CreateFileW(fill_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
              }
            } else if (more.count() > 0 && write_time_of(fill_ / last_entry) == cached_file_time) {
              std::this_thread::sleep_for(more);
              break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          // Written before the thread ends and read by release only after the join, so it needs no
          // atomic.
          held_ = held != INVALID_HANDLE_VALUE;
          if (held_) CloseHandle(held);
        }) {}
  ~FillHolder() { release(); }
  FillHolder(const FillHolder&) = delete;
  FillHolder& operator=(const FillHolder&) = delete;

  // True when the fill folder was held at all.
  bool release() {
    // Callable twice: the destructor calls it again, and join runs only while the thread is
    // joinable.
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return held_;
  }
  [[nodiscard]] const fs::path& fill() const { return fill_; }

 private:
  // Atomic because the test thread sets it while the holder thread polls it.
  std::atomic<bool> done_{false};
  bool held_ = false;
  // Set by the holder thread and read through fill() only after release has joined it.
  fs::path fill_;
  std::thread thread_;
};

TEST(CachedRun, ARenameRefusedForAMomentIsTriedAgain) {
  SacrificialArea area;
  const CachedApplication app(application("packed", 600));
  // Held until 300 ms after the last of the 600 extra files is sealed, so the first rename
  // attempts fail and a later one succeeds.
  FillHolder holder(app, L"many\\file599.bin", std::chrono::milliseconds(300));
  const ProcessResult first = app.run({L"--print-dir", L"--list-files"});
  // release returns whether the folder was ever held; false means the fill finished before the
  // holder found it.
  ASSERT_TRUE(holder.release()) << "the fill ended before its folder could be held";
  EXPECT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  const std::vector<std::wstring> entries = app.cache_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with(L"app-"));
  EXPECT_EQ(value_of(first.standard_output, "dir"), (app.cache_root() / entries[0]).string());
  // 603 lines: three base files plus 600 extra.
  EXPECT_EQ(file_lines(first.standard_output).size(), 603u);
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, ARenameRefusedForGoodRunsFromTheFillAndALaterRunFillsAgain) {
  SacrificialArea area;
  const CachedApplication app(application("packed", 600));
  // A zero wait holds the folder until release, after the run ends, so no rename can succeed
  // during the run.
  FillHolder holder(app, L"many\\file599.bin", std::chrono::milliseconds(0));
  const ProcessResult first = app.run({L"--print-dir", L"--list-files"});
  ASSERT_TRUE(holder.release()) << "the fill ended before its folder could be held";
  EXPECT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  // The run goes ahead from the fill folder itself.
  EXPECT_EQ(value_of(first.standard_output, "dir"), holder.fill().string());
  EXPECT_EQ(file_lines(first.standard_output).size(), 603u);
  // No cache folder was made; only the fill remains.
  EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{holder.fill().filename().wstring()});

  // Counted before the later run, for the failure message below.
  const std::size_t files_in_fill = names_in(holder.fill() / L"many").size();
  // The later run fills again and runs from a proper app- folder.
  const ProcessResult later = app.run({L"--print-dir", L"--list-files"});
  EXPECT_EQ(later.exit_code, 0u) << later.standard_output << later.standard_error;
  EXPECT_EQ(file_lines(later.standard_output), file_lines(first.standard_output));
  const std::vector<std::wstring> entries = app.cache_entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries[0].starts_with(L"app-"));
  EXPECT_EQ(value_of(later.standard_output, "dir"), (app.cache_root() / entries[0]).string());
  // The fill the first run ran from is a finished run's folder now: it goes while later runs'
  // applications run (the later run may have taken it all already).
  EXPECT_TRUE(holds_while_a_run_waits(app, [&] { return app.cache_entries() == std::vector<std::wstring>{entries[0]}; }))
      << names_in(holder.fill() / L"many").size() << " of " << files_in_fill << " files of the fill left";
  EXPECT_EQ(records_below(app.cache_root()), std::vector<std::wstring>{});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, AnotherPayloadOfTheSameNameNeverUsesThisCache) {
  SacrificialArea area;
  // Same executable name and cache root but different data.txt contents: the cache name must
  // differ by payload.
  const CachedApplication first(application("first payload"));
  const CachedApplication second(application("second payload"), L"app.exe", first.cache_root().parent_path());
  ASSERT_EQ(first.run({L"--exit", L"0"}).exit_code, 0u);
  const ProcessResult result = second.run({L"--list-files"});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  // second payload is 14 bytes and first payload 13; each run must list its own file with its own
  // hash.
  EXPECT_NE(result.standard_output.find("file data.txt 14 " + fnv1a_hex("second payload")), std::string::npos)
      << result.standard_output;
  // Each payload keeps its own folder.
  EXPECT_EQ(first.cache_entries().size(), 2u);
  const ProcessResult again = first.run({L"--list-files"});
  EXPECT_NE(again.standard_output.find("file data.txt 13 " + fnv1a_hex("first payload")), std::string::npos)
      << again.standard_output;
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

void set_last_write_days_ago(const fs::path& folder, int days) {
  // Opens the folder itself, which FILE_FLAG_BACKUP_SEMANTICS allows, with only the right to
  // change attributes.
  HANDLE handle = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
  // A day is 24 × 3600 × 10^7 ticks of 100 ns; 31 days subtracts 26,784,000,000,000 ticks from
  // now.
  time.QuadPart -= static_cast<unsigned long long>(days) * 24 * 3600 * 10'000'000ull;
  const FILETIME stamp{time.LowPart, time.HighPart};
  // Only the last write time changes; creation and access times are passed as null and kept.
  EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &stamp));
  CloseHandle(handle);
}

TEST(CachedRun, AFillRemovesCachesOfTheSameNameUnusedFor30DaysAndNothingElse) {
  SacrificialArea area;
  const CachedApplication app(application());
  const fs::path root = app.cache_root();
  // Named like a cache of this executable and aged 31 days below, so the fill must remove it with
  // its subfolder.
  const std::wstring old_cache = L"app-00000000000000aa";
  write_file(root / old_cache / L"hosted_app.dll", "old");
  write_file(root / old_cache / L"sub" / L"old.txt", "old");
  struct Kept {
    std::wstring name;
    int days;
  };
  // Each kept folder differs in one way: 29 days is too recent, other- is another executable's
  // name, app-keep lacks 16 characters after the prefix, the DD one differs only in upper-case
  // letters, and the ee one has 15 characters.
  const Kept kept[] = {{L"app-00000000000000bb", 29}, {L"other-00000000000000cc", 40}, {L"app-keep", 40},
                       {L"app-00000000000000DD", 40}, {L"app-0000000000000ee", 40}};
  for (const Kept& folder : kept) area.add_canary(root / folder.name / L"canary.txt");
  set_last_write_days_ago(root / old_cache, 31);
  for (const Kept& folder : kept) set_last_write_days_ago(root / folder.name, folder.days);

  const ProcessResult result = app.run({L"--exit", L"0"});

  EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  EXPECT_FALSE(is_present(root / old_cache));
  // The five kept folders plus the new cache folder; only the old one went.
  EXPECT_EQ(app.cache_entries().size(), std::size(kept) + 1);
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// An older build's application still runs from a cache folder that looks unused; newer builds
// fill and prune around it, and it is removed only once that run has ended.
TEST(CachedRun, PruningLeavesACacheFolderInUse) {
  SacrificialArea area;
  const CachedApplication older(application("older build"));
  const fs::path root = older.cache_root();
  const fs::path started = root.parent_path() / L"started.txt";
  ProcessResult long_run;
  std::thread running([&] {
    // The older run signals its start through the marker file, sleeps 4 s, then lists its files.
    long_run = older.run({L"--write-parent", L"\"" + started.wstring() + L"\"", L"--sleep", L"4000", L"--list-files"});
  });
  // Waits up to 400 × 25 ms, 10 seconds, for the marker.
  for (int attempt = 0; attempt < 400 && !is_present(started); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(is_present(started));
  const std::wstring older_folder = older.cache_entries().at(0);
  // Aged while the older run still uses it, so it looks unused to the next fill.
  set_last_write_days_ago(root / older_folder, 31);

  // A different payload in the same cache root fills its own folder and prunes around the older
  // one.
  const CachedApplication newer(application("newer build"), L"app.exe", root.parent_path());
  const ProcessResult fill = newer.run({L"--exit", L"0"});
  EXPECT_EQ(fill.exit_code, 0u) << fill.standard_output << fill.standard_error;
  EXPECT_TRUE(is_present(root / older_folder / L"hosted_app.dll")) << "pruned while in use";
  running.join();
  EXPECT_EQ(long_run.exit_code, 0u) << long_run.standard_output << long_run.standard_error;
  // The older run must still see its three files after the newer fill.
  EXPECT_EQ(file_lines(long_run.standard_output).size(), 3u) << long_run.standard_output;

  // Aged again because the older run may have marked its use; that run has ended now, so the
  // newest fill removes it.
  set_last_write_days_ago(root / older_folder, 31);
  const CachedApplication newest(application("newest build"), L"app.exe", root.parent_path());
  EXPECT_EQ(newest.run({L"--exit", L"0"}).exit_code, 0u);
  EXPECT_FALSE(is_present(root / older_folder)) << "an unused folder whose run has ended stays";
  // The newer and newest folders remain.
  EXPECT_EQ(older.cache_entries().size(), 2u);
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, UseKeepsACacheFromCountingAsUnused) {
  SacrificialArea area;
  const CachedApplication app(application());
  ASSERT_EQ(app.run({L"--exit", L"0"}).exit_code, 0u);
  const fs::path folder = app.cache_root() / app.cache_entries().at(0);
  // Aged past the 30-day limit; one run must then bring its write time back to the present.
  set_last_write_days_ago(folder, 31);
  ASSERT_EQ(app.run({L"--exit", L"0"}).exit_code, 0u);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data));
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const auto as_count = [](const FILETIME& t) { return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // The write time must lie within one hour, 3600 × 10^7 ticks, of now.
  EXPECT_LT(as_count(now) - as_count(data.ftLastWriteTime), 3600ull * 10'000'000) << "the run did not mark its use";
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, ALinkAtTheCacheNameIsRefusedAndItsTargetUntouched) {
  SacrificialArea area;
  const CachedApplication app(application());
  const ProcessResult first = app.run({L"--exit", L"0"});
  ASSERT_EQ(first.exit_code, 0u);
  const std::wstring name = app.cache_entries().at(0);
  // The real folder is removed and a link to an outside folder put at its name.
  fs::remove_all(app.cache_root() / name);
  area.add_canary(area.outside() / L"data.txt");
  const UnixLink link((app.cache_root() / name).wstring(), area.outside().wstring());
  ASSERT_TRUE(link.made());

  const ProcessResult refused = app.run({L"--exit", L"0"});

  EXPECT_EQ(refused.exit_code, 2u) << refused.standard_output << refused.standard_error;
  EXPECT_EQ(without_carriage_returns(refused.standard_output), "Error, the cache folder is a link or holds one.\n");
  // Nothing may be written through the link into its target.
  EXPECT_FALSE(is_present(area.outside() / L"hosted_app.dll"));
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

TEST(CachedRun, ALinkInsideTheCacheIsRefusedAndItsTargetUntouched) {
  SacrificialArea area;
  const CachedApplication app(application());
  ASSERT_EQ(app.run({L"--exit", L"0"}).exit_code, 0u);
  const fs::path folder = app.cache_root() / app.cache_entries().at(0);
  // Only the sub folder becomes a link, pointing outside the cache.
  fs::remove_all(folder / L"sub");
  area.add_canary(area.outside() / L"deeper" / L"nested.bin");
  const UnixLink link((folder / L"sub").wstring(), area.outside().wstring());
  ASSERT_TRUE(link.made());

  const ProcessResult refused = app.run({L"--exit", L"0"});

  EXPECT_EQ(refused.exit_code, 2u) << refused.standard_output << refused.standard_error;
  EXPECT_EQ(without_carriage_returns(refused.standard_output), "Error, the cache folder is a link or holds one.\n");
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// What stands at a cached file's name instead of the file: a link goes as a link and its target
// stays whole, a folder is set aside below the cache root with all it holds, and the file is
// repaired in the same run; a later run's sweep takes the folder set aside.
TEST(CachedRun, ALinkOrAFolderAtAFilesNameIsTakenAwayWithoutFollowingAndTheFileRepaired) {
  struct Case {
    const char* label;
    const wchar_t* entry;  // below the cache folder
    enum { link_to_a_file, link_to_a_folder, folder } kind;
  };
  const Case cases[] = {{"link_to_a_file", L"data.txt", Case::link_to_a_file},
                        {"link_to_a_file_in_a_subfolder", L"sub\\deeper\\nested.bin", Case::link_to_a_file},
                        {"folder", L"data.txt", Case::folder},
                        {"link_to_a_folder", L"data.txt", Case::link_to_a_folder}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    SacrificialArea area;
    const CachedApplication app(application());
    const ProcessResult first = app.run({L"--list-files"});
    ASSERT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
    const std::wstring name = app.cache_entries().at(0);
    const fs::path at = app.cache_root() / name / test.entry;
    // Removes the file so that a link or a folder can take its name.
    fs::remove(at);
    std::unique_ptr<UnixLink> link;
    if (test.kind == Case::folder) {
      // A folder with content at the file's name, which must be set aside whole rather than
      // deleted.
      write_file(at / L"inside" / L"made_by_someone.txt", "set aside");
    } else {
      const fs::path target =
          area.outside() / (test.kind == Case::link_to_a_folder ? L"folder" : L"target.txt");
      // A canary inside the target shows whether the link was followed and the target changed.
      area.add_canary(test.kind == Case::link_to_a_folder ? target / L"inside.txt" : target);
      link = std::make_unique<UnixLink>(at.wstring(), target.wstring());
      ASSERT_TRUE(link->made());
    }

    const ProcessResult repaired = app.run({L"--list-files"});

    EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
    // The link-to-folder case may end with code 2 instead; any other outcome must be the repair
    // checked below.
    if (test.kind == Case::link_to_a_folder && repaired.exit_code == 2) {
      // Where the system follows the link (Wine), no rename of a file replaces it: refused before
      // anything is written, the link and its target left as they are.
      EXPECT_EQ(without_carriage_returns(repaired.standard_output), "Error, couldn't use the cache folder.\n");
      EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{name});
      EXPECT_TRUE(is_present(at / L"inside.txt"));
      continue;
    }
    EXPECT_EQ(repaired.exit_code, 0u) << repaired.standard_output << repaired.standard_error;
    // The hashes say that the files are read at their names, not through a link.
    EXPECT_EQ(file_lines(repaired.standard_output), file_lines(first.standard_output));
    // The name must now hold a plain file: neither a folder nor a reparse point.
    EXPECT_EQ(GetFileAttributesW(at.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT), 0u);
    EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
    if (test.kind == Case::folder) {
      const std::vector<std::wstring> entries = app.cache_entries();
      ASSERT_EQ(entries.size(), 2u);
      // Two entries, the cache folder and the folder set aside; the one not named name is the
      // latter.
      const std::wstring aside = entries[0] == name ? entries[1] : entries[0];
      EXPECT_TRUE(aside.starts_with(L"onefile_")) << fs::path(aside).string();
      EXPECT_TRUE(is_present(app.cache_root() / aside / L"inside" / L"made_by_someone.txt"));
      // A later waiting run must sweep the set-aside folder until only the cache folder remains.
      EXPECT_TRUE(holds_while_a_run_waits(app, [&] { return app.cache_entries() == std::vector<std::wstring>{name}; }));
      EXPECT_EQ(records_below(app.cache_root()), std::vector<std::wstring>{});
    }
  }
}

// A console event ends the run as usual, and the cache, which outlasts runs, stays whole.
TEST(CachedRun, CtrlCEndsTheRunAndKeepsTheCache) {
  SacrificialArea area;
  const CachedApplication app(application());
  const ProcessResult first = app.run({L"--list-files"});
  ASSERT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  const fs::path folder = app.cache_root() / app.cache_entries().at(0);
  const auto ready_file = app.onefile().temp_directory() / L"ready.txt";

  const InterruptedRun interrupted = run_with_ctrl_c(
      [&] {
        ProcessOptions options = app.options();
        // 25 s is less than the 30 s sleep, so only the Ctrl-C can end the run without a timeout.
        options.timeout_ms = 25'000;
        // The application attaches to this test's console so the console event reaches it, and
        // writes the ready file passed to run_with_ctrl_c.
        return app.onefile().run({L"--attach-console", std::to_wstring(GetCurrentProcessId()), L"--write-parent",
                                  ready_file.wstring(), L"--sleep", L"30000"},
                                 options);
      },
      ready_file);
  const ProcessResult& result = interrupted.result;

  EXPECT_TRUE(interrupted.ready);
  EXPECT_TRUE(interrupted.generated) << interrupted.generate_error;
  EXPECT_FALSE(result.timed_out) << result.standard_output << result.standard_error;
  // 0xC000013A is the status of a process ended by Ctrl-C.
  EXPECT_EQ(result.exit_code, 0xC000013Au);
  EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{folder.filename().wstring()});
  EXPECT_TRUE(is_present(folder / L"hosted_app.dll") && is_present(folder / L"sub" / L"deeper" / L"nested.bin"));
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// The repair writes into a folder of its own beside the cache folder: a Ctrl-C part way leaves
// neither that folder nor its record, the run ends as cut short, and the next start repairs.
TEST(CachedRun, CtrlCDuringARepairLeavesNoRepairFolder) {
  SacrificialArea area;
  // 3,000 extra files give the repair enough work to be interrupted part way.
  const CachedApplication app(application("packed", 3000));
  make_console_program(app.onefile().launcher());
  const ProcessResult first = app.run({L"--list-files"});
  ASSERT_EQ(first.exit_code, 0u) << first.standard_output << first.standard_error;
  const std::wstring cache_folder = app.cache_entries().at(0);
  // Removing many forces the next run to rewrite all 3,000 files.
  fs::remove_all(app.cache_root() / cache_folder / L"many");

  // True once a onefile_ folder, the repair's own, holds more than 200 files: the repair is under
  // way.
  const auto repairing = [&] {
    for (const std::wstring& name : app.cache_entries()) {
      if (name.starts_with(L"onefile_") && files_below(app.cache_root() / name) > 200) return true;
    }
    return false;
  };
  const InterruptedRun interrupted = run_with_ctrl_c_when(
      [&] {
        ProcessOptions options = app.options();
        options.timeout_ms = 120'000;
        return app.onefile().run({L"--list-files"}, options);
      },
      repairing);
  const ProcessResult& result = interrupted.result;

  EXPECT_TRUE(interrupted.ready);
  EXPECT_TRUE(interrupted.generated) << interrupted.generate_error;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0xC000013Au);
  // The run prints nothing: it is cut short before listing files.
  EXPECT_EQ(result.standard_output, "");
  // Only the cache folder remains: the repair folder went with the run.
  EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{cache_folder});

  const ProcessResult repaired = app.run({L"--list-files"});
  EXPECT_EQ(repaired.exit_code, 0u) << repaired.standard_output << repaired.standard_error;
  // Both lists are sorted, since the repaired listing may come in another order.
  std::vector<std::string> expected = file_lines(first.standard_output);
  std::vector<std::string> seen = file_lines(repaired.standard_output);
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(app.cache_entries(), std::vector<std::wstring>{cache_folder});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace osvari::testing
