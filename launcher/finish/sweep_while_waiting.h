// Sweeping finished runs' folders while this run waits for its application: the wait is long
// and idle, the start-up sweep's budget is a few milliseconds, and a killed run may leave
// thousands of files. Both sweeps begin only once the application has had an allowance of time
// to start and, for the launcher's own child, has said that it enters run_code (or once it
// has ended), so that its loader does not share the file system and Wine's server
// with them. The sweep runs on a thread of its own at below-normal priority and stops between
// two files once the wait is over, so the end of the run is not held up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "launcher/finish/finished_run_sweep.h"
#include "platform/unique_handle.h"

namespace osvari {

// How long the application gets to start before the sweeps of earlier runs' leftovers begin.
// Under Wine a child's start (process created to run_code entered) takes about 45 ms, and
// sweeping beside it made that 1.2 to 1.4 times as long; several times the start leaves room
// for a loaded machine, and leftovers lose nothing by waiting a little longer.
inline constexpr std::uint32_t application_start_allowance_milliseconds = 300;

// Around any wait on the application, for example:
//   SweepWhileWaiting sweeping(std::chrono::milliseconds(application_start_allowance_milliseconds), place);
//   wait_for_object(child, infinite_wait);
//   sweeping.stop();
// Started after the child has been created (or just before the application is entered in this
// process), stopped as the wait returns.
class SweepWhileWaiting {
 public:
  // Sweeps the places this run's start-up sweeps covered (places_swept_at_start()).
  SweepWhileWaiting();
  // Drops stale records of made folders, then sweeps each place with no removal limit and no
  // budget, once, until done or stopped. Starts nothing once stop_sweeps_while_waiting ran, or
  // when no thread can be started (a later run sweeps then).
  explicit SweepWhileWaiting(std::vector<SweepPlace> places);
  // Waits until `start_signal`, if given, is set and `delay` has passed (less once stopped),
  // the application's allowance to start; then runs the start-up sweep of `place`, if any
  // (sweep_at_start, cut short by a stop too), and sweeps the places then in
  // places_swept_at_start() as above. A stop during the wait leaves began() false: the owner
  // may then run the start-up sweep itself once the application has ended.
  SweepWhileWaiting(std::chrono::milliseconds delay, std::optional<SweepPlace> place,
                    RawHandle start_signal = nullptr);
  // stop().
  ~SweepWhileWaiting();
  SweepWhileWaiting(const SweepWhileWaiting&) = delete;
  SweepWhileWaiting& operator=(const SweepWhileWaiting&) = delete;

  // Asks the sweep to stop and waits for its thread, which ends after the file at hand.
  void stop();
  // True once the sweep has got past its delay (at once for the constructors without one).
  [[nodiscard]] bool began() const { return began_.load(); }

 private:
  void start(std::function<void()> work);

  std::atomic<bool> stop_{false};
  std::atomic<bool> began_{true};
  std::thread thread_;
};

// Stops every sweep while waiting in the process and returns once their threads are done with
// the file system; none starts afterwards. For the ends of the process that skip the owners'
// stop(): a console event, or the application leaving through exit().
void stop_sweeps_while_waiting();

}  // namespace osvari
