// Exactly one thread ends a run. The main thread ends it once the application has ended or a
// failure stops it; a console event or the progress window's Cancel ends it early. Whichever
// claims the end first owns it; any other thread that wants to end the run must then wait for
// the owner to end the process. The application is never started once the end is claimed.
#pragma once

#include <functional>

namespace osvari {

// Runs `start` (which creates the application's process, or enters it) unless the run's end has
// been claimed; returns whether it ran. An event that comes while `start` runs waits for it, so
// that it finds the application started, never half started.
bool start_application(const std::function<void()>& start);

// True once start_application has run its start.
bool application_started();

// True when the calling thread owns the end of the run: it claimed it now or had claimed it
// before. False when another thread owns it.
bool claim_run_end();

// What a console event or Cancel does.
enum class EventAction {
  leave_to_application,  // the running program answers the event itself
  end_the_run,           // this thread owns the end: remove what the run made, end the process
  wait_for_the_end,      // another thread is ending the run
};

// For an event that the running application answers itself once it runs (Ctrl-C while a
// packed program runs): that application has started, nothing is claimed. Otherwise it claims
// the end.
EventAction claim_run_end_for_event(bool application_answers_event);

}  // namespace osvari
