#include "tests/support/console_interrupt.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "platform/win32.h"

namespace osvari::testing {
namespace {

BOOL WINAPI survive_console_event(DWORD) { return TRUE; }

}  // namespace

InterruptedRun run_with_ctrl_c(const std::function<ProcessResult()>& run, const std::filesystem::path& ready_file) {
  return run_with_ctrl_c_when(run, [&] { return std::filesystem::exists(ready_file); });
}

InterruptedRun run_with_ctrl_c_when(const std::function<ProcessResult()>& run, const std::function<bool()>& ready) {
  InterruptedRun interrupted;
  FreeConsole();
  if (!AllocConsole()) {
    interrupted.generate_error = GetLastError();
    return interrupted;
  }
  // This test program survives the event by handling it. Ignoring it with a null handler
  // would be inherited by the launcher and keep the event from its handlers.
  SetConsoleCtrlHandler(survive_console_event, TRUE);

  std::thread running([&] { interrupted.result = run(); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!(interrupted.ready = ready()) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  interrupted.generated = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
  if (!interrupted.generated) interrupted.generate_error = GetLastError();
  running.join();
  FreeConsole();
  SetConsoleCtrlHandler(survive_console_event, FALSE);
  return interrupted;
}

void make_console_program(const std::filesystem::path& executable) {
  std::fstream file(executable, std::ios::in | std::ios::out | std::ios::binary);
  std::uint32_t pe_offset = 0;
  file.seekg(0x3C);
  file.read(reinterpret_cast<char*>(&pe_offset), sizeof pe_offset);
  const std::uint16_t console_subsystem = 3;
  file.seekp(pe_offset + 24 + 68);  // the optional header's Subsystem field
  file.write(reinterpret_cast<const char*>(&console_subsystem), sizeof console_subsystem);
}

}  // namespace osvari::testing
