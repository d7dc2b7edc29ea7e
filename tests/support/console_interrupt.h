// A real Ctrl-C during a launcher run: this test program takes a console of its own, starts the
// run attached to it, waits until the application has written its ready file and sends the event.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "tests/support/process_runner.h"

namespace osvari::testing {

struct InterruptedRun {
  ProcessResult result;
  bool ready = false;       // the ready file appeared before the event was sent
  bool generated = false;   // GenerateConsoleCtrlEvent succeeded
  std::uint32_t generate_error = 0;
};

// `run` starts the launcher (with arguments that make the application attach to this process's
// console and write `ready_file` once it runs) and returns what it did.
InterruptedRun run_with_ctrl_c(const std::function<ProcessResult()>& run, const std::filesystem::path& ready_file);

// The same with the event sent as soon as `ready` holds (polled every 2 ms, 40 s at most), for a
// launcher that is a console program itself (see make_console_program) and gets the event
// before any application runs.
InterruptedRun run_with_ctrl_c_when(const std::function<ProcessResult()>& run, const std::function<bool()>& ready);

// Marks a launcher copy as a console program, so that it shares the console of whoever starts
// it and gets its Ctrl-C while it unpacks, before any child exists.
void make_console_program(const std::filesystem::path& executable);

}  // namespace osvari::testing
