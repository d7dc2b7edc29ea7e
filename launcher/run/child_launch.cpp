#include "launcher/run/child_launch.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error_reporting.h"
#include "base/run_end.h"
#include "base/shared_state.h"
#include "launcher/finish/shutdown.h"
#include "launcher/finish/sweep_while_waiting.h"
#include "launcher/run/application_start_signal.h"
#include "launcher/run/command_line.h"
#include "payload/missing_import.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace osvari {
namespace {

OwnModulePath fill_own_module_path() {
  OwnModulePath path;
  const std::uint32_t length = own_module_file_name(path.buffer(), own_module_path_capacity);
  if (length == 0) fail_internal_limit("the launcher's module path could not be obtained");
  // A result of the full capacity means the path was cut to fit.
  if (length >= own_module_path_capacity || !path.adopt_written_text()) {
    fail_internal_limit("the launcher's module path does not fit in 4096 code units");
  }
  return path;
}

}  // namespace

const OwnModulePath& own_module_path() {
  static const OwnModulePath path = fill_own_module_path();
  return path;
}

namespace {

// CreateProcessW starts no program from a path of MAX_PATH (260) code units or more, whatever
// the system allows elsewhere, and its error for it (123 under Wine) does not say so.
constexpr std::size_t longest_startable_path = 259;

}  // namespace

std::string launch_failure_advice(std::wstring_view application, std::uint32_t code) {
  if (application.size() > longest_startable_path) {
    return "Path too long to start a program from: " + std::to_string(application.size()) +
           " characters, Windows takes at most " + std::to_string(longest_startable_path) + " (" +
           narrow_for_message(application) + ")";
  }
  constexpr std::uint32_t elevation_required = 740;  // ERROR_ELEVATION_REQUIRED
  if (code == elevation_required) {
    return "The program must run as administrator: start this executable with \"Run as administrator\"";
  }
  return {};
}

namespace {

// Starts `application` with child_command_line() and this process's standard handles, waits for
// it, removes the unpack directory and returns the child's exit code. `once_ended`, when given,
// sees the exit code before the folder goes.
std::uint32_t start_and_wait(const wchar_t* application, const std::optional<SweepPlace>& leftovers,
                             RawHandle start_signal,
                             const std::function<void(std::uint32_t exit_code)>& once_ended = {}) {
  // Read now, so whatever this process received (console, files, pipes or nothing) goes on.
  const StandardHandles handles = standard_handles();
  UniqueHandle child;
  // A console event or Cancel that cut the run short owns its end: nothing starts then.
  const bool started = start_application([&] {
    child = create_process(application, child_command_line().buffer(), handles);
    if (!child.is_valid()) {
      const std::uint32_t code = last_error();
      fatal_system_error("Error, couldn't launch child", code, launch_failure_advice(application, code));
    }
    // The console control handler gets a handle of its own, so that this thread can keep
    // waiting on its handle whatever the handler does with the other one.
    publish_child_process(duplicate_handle(child.get()));
  });
  if (!started) wait_forever();
  {
    // The child's start has the system to itself: what finished runs left goes once the
    // application has had its allowance to start and (the launcher's own child says so) is
    // running, and stops once the child has ended.
    SweepWhileWaiting sweeping(std::chrono::milliseconds(application_start_allowance_milliseconds), leftovers,
                               start_signal);
    wait_for_object(child.get(), infinite_wait);
    sweeping.stop();
    // An event that came while the child ran may be ending the run already.
    if (!claim_run_end()) wait_forever();
    // A run whose application ended at once still clears some leftovers, before its own end.
    if (!sweeping.began() && leftovers) sweep_at_start(*leftovers);
  }
  std::uint32_t exit_code = 1;
  if (!get_process_exit_code(child.get(), exit_code)) exit_code = 1;

  take_child_process().reset();  // closes the handler's copy unless the handler already took it
  child.reset();
  if (once_ended) once_ended(exit_code);
  cleanup_unpack_directory();
  return exit_code;
}

}  // namespace

std::uint32_t launch_child(const std::optional<SweepPlace>& leftovers) {
  build_child_command_line();
  const UniqueHandle start_signal = create_application_start_signal();
  return start_and_wait(own_module_path().c_str(), leftovers, start_signal.is_valid() ? start_signal.get() : nullptr);
}

std::uint32_t launch_program(const wchar_t* program_path, const std::optional<SweepPlace>& leftovers) {
  build_program_child_command_line(program_path);
  // From here on a Ctrl-C is the program's to answer, also one that comes while it is created.
  mark_child_runs_program();
  // The loader ends a program whose DLL it cannot find with STATUS_DLL_NOT_FOUND, but a program
  // may end with that code itself: only a DLL that is really missing makes it a failed start.
  // The program's imports are read while its folder is still there.
  constexpr std::uint32_t status_dll_not_found = 0xC0000135;
  std::optional<MissingImport> missing;
  const std::uint32_t exit_code = start_and_wait(program_path, leftovers, nullptr, [&](std::uint32_t ended_with) {
    if (ended_with == status_dll_not_found) missing = find_missing_import(program_path);
  });
  if (missing) {
    constexpr std::uint32_t module_not_found = 126;  // ERROR_MOD_NOT_FOUND
    fatal_system_error("Error, couldn't launch child", module_not_found, missing_import_line(*missing));
  }
  return exit_code;
}

}  // namespace osvari
