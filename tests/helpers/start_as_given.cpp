// Starts a program as a shortcut or `start /min /low` would: with a show state, position and size
// in its STARTUPINFO and at a priority class. Usage:
//   start_as_given [--show N] [--position X Y] [--size W H] [--priority CLASS] PROGRAM [ARGUMENT...]
// Numbers are decimal or 0x hexadecimal. The program inherits this helper's standard handles;
// the helper waits for it and ends with its exit code, or prints "start failed=<error>" and
// ends with 1.
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32.h"

namespace {

DWORD number(const wchar_t* text) { return std::wcstoul(text, nullptr, 0); }

std::wstring quoted(const wchar_t* argument) { return L"\"" + std::wstring(argument) + L"\""; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  DWORD priority_class = NORMAL_PRIORITY_CLASS;

  int first = 1;
  for (; first < argc; ++first) {
    const std::wstring option = argv[first];
    const int left = argc - first - 1;
    if (option == L"--show" && left >= 1) {
      startup.dwFlags |= STARTF_USESHOWWINDOW;
      startup.wShowWindow = static_cast<WORD>(number(argv[++first]));
    } else if (option == L"--position" && left >= 2) {
      startup.dwFlags |= STARTF_USEPOSITION;
      startup.dwX = number(argv[++first]);
      startup.dwY = number(argv[++first]);
    } else if (option == L"--size" && left >= 2) {
      startup.dwFlags |= STARTF_USESIZE;
      startup.dwXSize = number(argv[++first]);
      startup.dwYSize = number(argv[++first]);
    } else if (option == L"--priority" && left >= 1) {
      priority_class = number(argv[++first]);
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fputs("usage: start_as_given [--show N] [--position X Y] [--size W H] [--priority CLASS] PROGRAM "
               "[ARGUMENT...]\n",
               stderr);
    return 2;
  }
  std::wstring command_line = quoted(argv[first]);
  for (int i = first + 1; i < argc; ++i) command_line += L" " + quoted(argv[i]);

  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[first], command_line.data(), nullptr, nullptr, TRUE, priority_class | CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    std::printf("start failed=%lu\n", GetLastError());
    return 1;
  }
  // Wine creates every process at the normal class whatever the flags say; Windows needs no help.
  SetPriorityClass(process.hProcess, priority_class);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  return static_cast<int>(exit_code);
}
