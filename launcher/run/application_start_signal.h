// How the launcher's own child tells its parent that the application is starting: the main
// library is loaded and run_code is about to be entered. The parent's sweeps of earlier runs'
// leftovers wait for it, so they do not share the system with the child's loader. An event
// named after the run's unpack directory, which is the run's own; a packed program gives no
// such signal.
#pragma once

#include "platform/unique_handle.h"

namespace osvari {

// Parent, before the child is created: the event the child will set (invalid when none could
// be made; the sweeps then wait out their allowance instead).
UniqueHandle create_application_start_signal();

// Child, right before run_code: sets the parent's event, if it made one.
void announce_application_start();

}  // namespace osvari
