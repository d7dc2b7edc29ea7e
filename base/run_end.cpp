#include "base/run_end.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace osvari {
namespace {

// Held while the application is started and while the end is claimed. Recursive: a failure
// while starting claims the end on the thread that holds it.
std::recursive_mutex& start_or_end_gate() {
  static std::recursive_mutex gate;
  return gate;
}

std::atomic<bool> started{false};
std::atomic<bool> end_claimed{false};
std::thread::id end_owner;  // written once, under the gate, when end_claimed becomes true

bool claim_under_gate() {
  if (!end_claimed.load()) {
    end_owner = std::this_thread::get_id();
    end_claimed.store(true);
    return true;
  }
  return end_owner == std::this_thread::get_id();
}

}  // namespace

bool start_application(const std::function<void()>& start) {
  const std::lock_guard lock(start_or_end_gate());
  if (end_claimed.load()) return false;
  start();
  started.store(true);
  return true;
}

bool application_started() { return started.load(); }

bool claim_run_end() {
  const std::lock_guard lock(start_or_end_gate());
  return claim_under_gate();
}

EventAction claim_run_end_for_event(bool application_answers_event) {
  const std::lock_guard lock(start_or_end_gate());
  if (application_answers_event && started.load() && !end_claimed.load()) return EventAction::leave_to_application;
  return claim_under_gate() ? EventAction::end_the_run : EventAction::wait_for_the_end;
}

}  // namespace osvari
