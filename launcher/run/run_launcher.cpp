#include "launcher/run/run_launcher.h"

#include "base/bounded_wide_string.h"
#include "base/error_reporting.h"
#include "base/run_end.h"
#include "base/shared_state.h"
#include "launcher/cache/cached_run.h"
#include "launcher/finish/finished_run_sweep.h"
#include "launcher/finish/fresh_unpack_directory.h"
#include "launcher/finish/shutdown.h"
#include "launcher/run/application_start_signal.h"
#include "launcher/run/child_environment.h"
#include "launcher/run/child_launch.h"
#include "launcher/run/parent_handshake.h"
#include "launcher/run/shown_windows.h"
#include "launcher/run/unpack_progress_window.h"
#include "paths/environment.h"
#include "paths/known_directories.h"
#include "paths/runtime_spec.h"
#include "paths/unpack_directory_name.h"
#include "payload/attached_data_reader.h"
#include "payload/main_library.h"
#include "payload/unpack.h"
#include "platform/processes.h"
#include "platform/runtime.h"

namespace osvari {
namespace {

// The temporary folder is the user's setting: a value the name cannot be made from ends the run
// like any other foreseen failure, never as a crash.
[[noreturn]] void fail_unusable_temporary_folder() {
  fatal_error("Error, the temporary folder (TEMP) is too long to unpack into.");
}

void name_unpack_directory() {
  if (!expand_runtime_spec(unpack_directory(), unpack_directory_spec)) fail_unusable_temporary_folder();
}

// A missing temporary folder is reported rather than made: it is not this run's to create, and a
// folder made for it could be neither left behind nor taken away safely while other runs use it.
[[noreturn]] void fail_missing_temporary_folder() {
  const std::wstring_view directory = unpack_directory().view();
  const std::wstring_view temporary_folder = directory.substr(0, directory.find_last_of(L'\\'));
  fatal_error("Error, the temporary folder '" + narrow_for_message(temporary_folder) + "' (TEMP) does not exist.");
}

// Parent role: creates the unpack directory, which from then on goes away with the run however
// the run ends, and marks it in use.
void take_fresh_unpack_directory() {
  switch (create_fresh_unpack_directory(unpack_directory(), system_fresh_directory_operations())) {
    case FreshDirectoryResult::created:
      break;
    case FreshDirectoryResult::not_expanded:
      fail_unusable_temporary_folder();
    case FreshDirectoryResult::parent_missing:
      fail_missing_temporary_folder();
    case FreshDirectoryResult::failed:
      fatal_error("Error, couldn't create a fresh unpack directory.");
  }
  adopt_fresh_unpack_directory();
}

// A cached parent unpacks nowhere below TEMP, but a fill names its folder after the run's start
// time, which {TIME} publishes (a fresh stamp: the parent has cleared any inherited one).
void publish_start_time() {
  BoundedWideString<32> stamp;
  (void)expand_runtime_spec(stamp, L"{TIME}");
}

int run() {
  const int argument_count = runtime_argument_count();
  wchar_t** argument_vector = runtime_argument_vector();
  // A windowed executable started from Explorer shows its failure; all others only write it.
  install_failure_dialog();
  // From the first moment, a console event ends the run as cut short and removes whatever the
  // run has made by then.
  install_console_control_handler();

  // What the data carries decides whether this process may be a child at all: a packed program
  // is started by the launcher itself, so a program that starts this same file again starts a
  // parent.
  find_attached_data();
  const ApplicationKind kind = read_attached_application_kind();
  // The role comes first: in the parent role it publishes the process id that {PID} reads.
  const Role role = kind == ApplicationKind::program ? take_parent_role() : determine_role();
  // The parent always names its directory after a fresh time stamp: an inherited one would let
  // whoever set it choose the name in advance.
  if (!role.is_child()) set_environment_variable(widen_variable_name(start_time_variable).c_str(), nullptr);
  if (kind == ApplicationKind::unknown) fatal_error("Error, the attached data needs a newer launcher.");
  const CacheIndexResult cache = read_attached_cache_index();
  if (cache.status == CacheIndexStatus::malformed) fatal_error("Error, couldn't decode attached data.");
  if (cache.status == CacheIndexStatus::present) {
    if (!role.is_child()) publish_start_time();
    return run_cached(role, cache.index, kind, argument_count, argument_vector);
  }
  name_unpack_directory();
  if (!role.is_child()) take_fresh_unpack_directory();
  open_attached_data();

  if (role.is_child()) {
    unpack_files(RoleKind::child);
    // Without a main library the child must not go on: a launch would only start another child.
    if (*main_library_path() == L'\0') fatal_error("Error, attached data holds no main library.");
    return run_main_library(argument_count, argument_vector, announce_application_start);
  }

  {
    const ProgressWindowDuringUnpack progress(own_window_options().unpacked_bytes);
    unpack_files(RoleKind::parent);
    // A damaged frame may still have decoded to plausible files: nothing runs before its end,
    // and with it the checksum, has been seen.
    confirm_attached_data_end();
  }
  close_attached_data();
  set_child_environment(argument_count > 0 ? argument_vector[0] : L"");
  // What finished runs left is cleared once the application has started (or has ended), so
  // that the child's loader does not share the system with it.
  const SweepPlace leftovers = place_beside(std::wstring(unpack_directory().view()));
  if (kind == ApplicationKind::program) {
    if (*main_library_path() == L'\0') fatal_error("Error, attached data holds no program.");
    return static_cast<int>(launch_program(main_library_path(), leftovers));
  }
  return static_cast<int>(launch_child(leftovers));
}

}  // namespace

int run_launcher() {
  const int exit_code = run();
  // An event that came while the application ran may be ending the run already.
  if (!claim_run_end()) wait_forever();
  return exit_code;
}

}  // namespace osvari
