/*
 * Parent and child derive one event name from the unpack directory, so they meet on the same event
 * without passing its name.
 */
#include "launcher/run/application_start_signal.h"

#include <string>

#include "base/shared_state.h"
#include "platform/processes.h"

namespace osvari {
namespace {

std::wstring application_start_signal_name() {
  const std::wstring_view directory = unpack_directory().view();
  // With no backslash, npos + 1 wraps to zero and the whole path is taken.
  return L"Local\\osvari-application-started-" + std::wstring(directory.substr(directory.find_last_of(L'\\') + 1));
}

}  // namespace

UniqueHandle create_application_start_signal() { return create_named_event(application_start_signal_name().c_str()); }

void announce_application_start() { (void)signal_named_event(application_start_signal_name().c_str()); }

}  // namespace osvari
