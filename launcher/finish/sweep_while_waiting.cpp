/*
 * Runs sweeps of finished runs' folders, then the tidying of made-folder records, on a thread
 * owned by each SweepWhileWaiting. All threads share one RunningSweeps. Its count, kept under the
 * mutex, tells stop_sweeps_while_waiting when every thread is done. Its stop_all, once set, keeps
 * new threads from starting and stops running ones between files. A delayed sweep waits on
 * `stopping`, so any stop ends its delay at once.
 */
#include "launcher/finish/sweep_while_waiting.h"

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "launcher/finish/made_folder_record.h"
#include "platform/processes.h"

namespace osvari {
namespace {

// Never destroyed: a thread may still run while the process ends.
struct RunningSweeps {
  std::mutex mutex;
  std::condition_variable ended;
  std::condition_variable stopping;  // wakes sweeps still waiting out their delay
  int count = 0;
  std::atomic<bool> stop_all{false};
};

RunningSweeps& running_sweeps() {
  static RunningSweeps* const sweeps = new RunningSweeps;
  return *sweeps;
}

void sweep(const std::vector<SweepPlace>& places, const std::atomic<bool>& stop) {
  // Either this owner's stop or the process-wide stop; the sweep operations and the record tidying
  // both ask it between files.
  const std::function<bool()> stopped = [&stop] { return stop.load() || running_sweeps().stop_all.load(); };
  set_current_thread_priority(thread_priority_below_normal);
  // One rotation for the place sweeps and the record tidying alike.
  const std::uint64_t rotation = sweep_rotation();
  const std::unique_ptr<SweepOperations> system = make_system_sweep_operations(stopped);
  for (const SweepPlace& place : places) {
    if (stopped()) return;
    (void)sweep_finished_runs(place.directory, place.own_name, *system, no_removal_limit, rotation);
  }
  RecordOperations& records = system_record_operations();
  (void)drop_stale_records(records, records.count(), rotation, stopped);
}

}  // namespace

SweepWhileWaiting::SweepWhileWaiting() : SweepWhileWaiting(places_swept_at_start()) {}

SweepWhileWaiting::SweepWhileWaiting(std::vector<SweepPlace> places) {
  start([this, places = std::move(places)] { sweep(places, stop_); });
}

SweepWhileWaiting::SweepWhileWaiting(std::chrono::milliseconds delay, std::optional<SweepPlace> place,
                                     RawHandle start_signal) {
  // Set before the thread starts, so began() is false from the constructor's return until the
  // delay has passed.
  began_ = false;
  const auto allowance_ends = std::chrono::steady_clock::now() + delay;
  start([this, allowance_ends, place = std::move(place), start_signal] {
    RunningSweeps& sweeps = running_sweeps();
    const auto stopped = [&] { return stop_.load() || sweeps.stop_all.load(); };
    if (start_signal != nullptr) {
      // The signal is a system event: looked at in short waits, between which a stop is seen.
      constexpr std::uint32_t glance_milliseconds = 10;
      while (!wait_for_object(start_signal, glance_milliseconds)) {
        if (stopped()) return;
      }
    }
    {
      std::unique_lock lock(sweeps.mutex);
      // True only when stopped, so began_ stays false; setting it under the mutex keeps it ordered
      // with stop().
      if (sweeps.stopping.wait_until(lock, allowance_ends, stopped)) return;
      began_ = true;
    }
    if (place) sweep_at_start(*place, [this] { return stop_.load() || running_sweeps().stop_all.load(); });
    sweep(places_swept_at_start(), stop_);
  });
}

void SweepWhileWaiting::start(std::function<void()> work) {
  RunningSweeps& sweeps = running_sweeps();
  {
    const std::lock_guard lock(sweeps.mutex);
    // Checking stop_all and counting under the one lock means stop_sweeps_while_waiting waits for
    // every thread counted before it, and none is counted after.
    if (sweeps.stop_all) return;
    ++sweeps.count;
  }
  try {
    thread_ = std::thread([work = std::move(work)] {
      work();
      RunningSweeps& sweeps = running_sweeps();
      const std::lock_guard lock(sweeps.mutex);
      --sweeps.count;
      sweeps.ended.notify_all();
    });
  } catch (const std::system_error&) {
    const std::lock_guard lock(sweeps.mutex);
    --sweeps.count;
  }
}

SweepWhileWaiting::~SweepWhileWaiting() { stop(); }

void SweepWhileWaiting::stop() {
  {
    RunningSweeps& sweeps = running_sweeps();
    const std::lock_guard lock(sweeps.mutex);
    // Set under the mutex, so a delayed thread cannot check its predicate, miss this notify and
    // sleep out its whole delay.
    stop_ = true;
    sweeps.stopping.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void stop_sweeps_while_waiting() {
  RunningSweeps& sweeps = running_sweeps();
  std::unique_lock lock(sweeps.mutex);
  sweeps.stop_all = true;
  sweeps.stopping.notify_all();
  // Running threads see stop_all through their stop test and end after the file at hand, each
  // lowering the count.
  sweeps.ended.wait(lock, [&sweeps] { return sweeps.count == 0; });
}

}  // namespace osvari
