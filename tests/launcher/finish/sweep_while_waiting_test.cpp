// The sweep that waits out the application's start before it begins, on real folders in a
// sacrificial area: it takes a finished run's folder once its delay is over, and nothing while
// it waits, however long, when it is stopped first.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/finish/made_folder_record.h"
#include "launcher/finish/sweep_while_waiting.h"
#include "paths/extended_length_path.h"
#include "platform/processes.h"
#include "tests/support/leftovers.h"
#include "tests/support/sacrificial_area.h"

namespace osvari::testing {
namespace {

// This process's id with a time stamp long before it started: a run that is over, whose id was
// reused since.
std::wstring finished_run_name() { return L"onefile_" + std::to_wstring(current_process_id()) + L"_1"; }

struct LeftoverBeside {
  std::filesystem::path leftover;
  SweepPlace place;
};

LeftoverBeside leftover_in(SacrificialArea& area) {
  const std::filesystem::path folder = area.work() / L"temp";
  const std::filesystem::path leftover = folder / finished_run_name();
  make_recorded_leftover(leftover, 50);
  area.add_canary(folder / L"onefile_keep" / L"canary.txt");
  area.add_canary(folder / L"unrelated.txt");
  return {leftover, {extended_length_path(folder.wstring()), L"onefile_keep"}};
}

TEST(DelayedSweepWhileWaiting, TakesAFinishedRunsFolderOnceItsDelayIsOver) {
  SacrificialArea area;
  const LeftoverBeside beside = leftover_in(area);
  SweepWhileWaiting sweeping(std::chrono::milliseconds(0), beside.place);
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(beside.leftover); }))
      << files_below(beside.leftover) << " files left";
  sweeping.stop();
  EXPECT_TRUE(sweeping.began());
  EXPECT_EQ(records_below(area.work()), std::vector<std::wstring>{});
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
}

// Stopped during a delay of an hour, it returns without having touched anything.
TEST(DelayedSweepWhileWaiting, StoppedWhileItWaitsTakesNothing) {
  SacrificialArea area;
  const LeftoverBeside beside = leftover_in(area);
  SweepWhileWaiting sweeping(std::chrono::hours(1), beside.place);
  sweeping.stop();
  EXPECT_FALSE(sweeping.began());
  EXPECT_EQ(files_below(beside.leftover), 50u);
  EXPECT_EQ(area.harmed_canaries(), std::vector<std::wstring>{});
  forget_made_folder(extended_length_path(beside.leftover.wstring()));
}

}  // namespace
}  // namespace osvari::testing
