// Starting the child, the launcher's own executable again or the packed program, and waiting
// for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bounded_wide_string.h"
#include "launcher/finish/finished_run_sweep.h"

namespace osvari {

inline constexpr std::size_t own_module_path_capacity = 4096;
using OwnModulePath = BoundedWideString<own_module_path_capacity>;

// The full path of the running executable, filled on first use and kept. Ends the run at an
// internal limit when the system cannot give it or it does not fit.
const OwnModulePath& own_module_path();

// Starts the own executable with the rebuilt command line and this process's standard handles,
// waits for it without a time limit, removes the unpack directory and returns the child's exit
// code, all 32 bits (1 when it cannot be read). Ends the process with exit code 2 when the
// child cannot be started; the unpack directory then stays. Once the child has said that it
// enters run_code (application_start_signal.h) and has had
// application_start_allowance_milliseconds to start, and until it ends, what finished runs left
// is swept (SweepWhileWaiting): the start-up sweep of `leftovers`, if any, then the places this
// run's start-up sweeps covered. A child that ends sooner is followed by the start-up sweep of
// `leftovers` alone, before the folder goes.
std::uint32_t launch_child(const std::optional<SweepPlace>& leftovers = {});

// The same for the packed program at `program_path`, started as the child itself: its command
// line is its quoted path and then this process's own command-line tail as it stands, and a
// Ctrl-C or Ctrl-Break is left to it. Its exit code is passed on whatever it is, unless it ended
// with STATUS_DLL_NOT_FOUND and one of its imports is found nowhere its loader looks
// (find_missing_import): then the folder is removed and the run ends with exit code 2,
// "Error, couldn't launch child" with ERROR_MOD_NOT_FOUND and a line naming the DLL. A program
// gives no sign of its start: the sweeps begin after application_start_allowance_milliseconds.
std::uint32_t launch_program(const wchar_t* program_path, const std::optional<SweepPlace>& leftovers = {});

// The line that follows "Error, couldn't launch child" when starting `application` failed with
// system error `code` and the launcher knows what to do about it: a path too long to start a
// program from, or a program that must run elevated (740); empty otherwise.
std::string launch_failure_advice(std::wstring_view application, std::uint32_t code);

}  // namespace osvari
