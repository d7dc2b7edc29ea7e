/*
 * Thin wrappers that turn Win32 process, thread, environment and event calls into plain integers,
 * optionals and UniqueHandle owners. Most functions are one call. Three do more:
 * creating_process_id finds NtQueryInformationProcess in ntdll at run time, create_process passes
 * this process's window placement and priority class on to the child, and
 * running_process_start_time tells a missing process apart from one it may not query. Failures
 * come back as false, an invalid handle, no value or 0, with last_error() read right after where
 * the header says so.
 */
#include "platform/processes.h"

#include "platform/win32.h"
// After <windows.h>:
#include <psapi.h>

namespace osvari {

std::uint32_t last_error() { return GetLastError(); }

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

std::uint32_t process_id_of(RawHandle process) { return GetProcessId(process); }

std::uint64_t system_time_as_file_time() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  // The two 32-bit halves make one count: a high part of 1 and a low part of 5 give 4294967301.
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void sleep_milliseconds(std::uint32_t milliseconds) { Sleep(milliseconds); }

// A mismatch between the header's constants and the system's values stops the build.
static_assert(thread_priority_below_normal == THREAD_PRIORITY_BELOW_NORMAL);
static_assert(thread_priority_lowest == THREAD_PRIORITY_LOWEST);

int current_thread_priority() {
  const int priority = GetThreadPriority(GetCurrentThread());
  // GetThreadPriority reports failure as THREAD_PRIORITY_ERROR_RETURN. That is turned into the
  // normal level, so the result can always be passed back to set_current_thread_priority.
  return priority == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : priority;
}

void end_process(std::uint32_t exit_code) { ExitProcess(exit_code); }

void wait_forever() {
  // The loop keeps the [[noreturn]] promise without depending on Sleep never returning.
  for (;;) Sleep(INFINITE);
}

std::optional<std::uint32_t> creating_process_id() {
  // PROCESS_BASIC_INFORMATION as ntdll fills it for ProcessBasicInformation (class 0).
  struct BasicInformation {
    LONG exit_status;
    void* peb;
    ULONG_PTR affinity_mask;
    LONG base_priority;
    ULONG_PTR unique_process_id;
    ULONG_PTR inherited_from_unique_process_id;
  };
  using Query = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  // ntdll is mapped into every process, so GetModuleHandleW finds it without loading anything; the
  // function is looked up by name at run time rather than imported.
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const auto query =
      reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")));
  if (query == nullptr) return std::nullopt;
  BasicInformation information{};
  ULONG written = 0;
  // Class 0 is ProcessBasicInformation. An NTSTATUS below zero is not a success, and the structure
  // is then not read.
  if (query(GetCurrentProcess(), 0, &information, sizeof information, &written) < 0) return std::nullopt;
  // Truncated to 32 bits, the width of a process id. That process may have ended since, and its id
  // may have been given to another.
  return static_cast<std::uint32_t>(information.inherited_from_unique_process_id);
}

void set_current_thread_priority(int priority) { SetThreadPriority(GetCurrentThread(), priority); }

std::uint32_t get_environment_variable(const wchar_t* name, wchar_t* buffer, std::uint32_t capacity) {
  return GetEnvironmentVariableW(name, buffer, capacity);
}

void set_environment_variable(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

const wchar_t* process_command_line() { return GetCommandLineW(); }

UniqueHandle open_process_for_query(std::uint32_t process_id) {
  return UniqueHandle(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
}

std::uint32_t process_image_path(RawHandle process, wchar_t* buffer, std::uint32_t capacity) {
  return K32GetModuleFileNameExW(process, nullptr, buffer, capacity);
}

StandardHandles standard_handles() {
  return {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
}

UniqueHandle create_process(const wchar_t* application, wchar_t* command_line, const StandardHandles& handles) {
  // The child is started as this process was: minimized, placed or sized as asked, and at the
  // priority class it was given, so a shortcut's or a script's choice reaches the program.
  STARTUPINFOW own{};
  own.cb = sizeof(own);
  GetStartupInfoW(&own);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  const DWORD placement_flags = STARTF_USESHOWWINDOW | STARTF_USEPOSITION | STARTF_USESIZE;
  // STARTF_USESTDHANDLES is always set, so the child gets `handles`. The placement flags are
  // copied only where this process was started with them, and the child ignores the fields copied
  // below for any flag left clear.
  startup.dwFlags = STARTF_USESTDHANDLES | (own.dwFlags & placement_flags);
  startup.wShowWindow = own.wShowWindow;
  startup.dwX = own.dwX;
  startup.dwY = own.dwY;
  startup.dwXSize = own.dwXSize;
  startup.dwYSize = own.dwYSize;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.error;
  // GetPriorityClass returns 0 on failure; the normal class is then used.
  DWORD priority_class = GetPriorityClass(GetCurrentProcess());
  if (priority_class == 0) priority_class = NORMAL_PRIORITY_CLASS;
  // Wine leaves a child created with another class at the normal one: such a child is set to
  // it before its first instruction runs.
  const bool other_class = priority_class != NORMAL_PRIORITY_CLASS;
  PROCESS_INFORMATION information{};
  // TRUE hands every inheritable handle of this process to the child, including the standard
  // handles and events from create_inheritable_named_event. The null environment and directory
  // make the child take this process's own.
  if (!CreateProcessW(application, command_line, nullptr, nullptr, TRUE,
                      priority_class | (other_class ? CREATE_SUSPENDED : 0), nullptr, nullptr, &startup, &information)) {
    return UniqueHandle();
  }
  // The suspended child gets its class set and then its first thread resumed; without ResumeThread
  // it would never run.
  if (other_class) {
    SetPriorityClass(information.hProcess, priority_class);
    ResumeThread(information.hThread);
  }
  // Only the process handle is kept, for the caller to wait on and to read the exit code from.
  CloseHandle(information.hThread);
  return UniqueHandle(information.hProcess);
}

bool wait_for_object(RawHandle handle, std::uint32_t timeout_milliseconds) {
  // A timeout, an abandoned wait and a failed call all give false.
  return WaitForSingleObject(handle, timeout_milliseconds) == WAIT_OBJECT_0;
}

bool get_process_exit_code(RawHandle process, std::uint32_t& exit_code) {
  DWORD code = 0;
  // On failure exit_code is left as it was. While the process runs, the code read is STILL_ACTIVE
  // (259).
  if (!GetExitCodeProcess(process, &code)) return false;
  exit_code = code;
  return true;
}

void terminate_process(RawHandle process, std::uint32_t exit_code) { TerminateProcess(process, exit_code); }

UniqueHandle duplicate_handle(RawHandle handle) {
  HANDLE copy = nullptr;
  // Source and target are both this process; the copy is not inheritable, has the same access and
  // is closed on its own.
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

UniqueHandle create_inheritable_named_event(const wchar_t* name) {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  // Manual reset and initially clear: once set, it stays signalled for every waiter. When an
  // object of that name already exists, CreateEventW opens it instead.
  return UniqueHandle(CreateEventW(&attributes, TRUE, FALSE, name));
}

UniqueHandle create_named_event(const wchar_t* name) { return UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, name)); }

bool signal_named_event(const wchar_t* name) {
  const UniqueHandle event(OpenEventW(EVENT_MODIFY_STATE, FALSE, name));
  // Only EVENT_MODIFY_STATE, the right SetEvent needs, is asked for. The handle closes when
  // `event` goes out of scope.
  return event.is_valid() && SetEvent(event.get()) != 0;
}

bool named_event_exists(const wchar_t* name) {
  const UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, name));
  if (event.is_valid()) return true;
  // Access denied means an object of that name exists but this user may not open it. Any other
  // error, such as none existing, gives false.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

std::optional<std::uint64_t> running_process_start_time(std::uint32_t process_id) {
  // SYNCHRONIZE is needed for the wait below; the limited query right is enough for
  // GetProcessTimes.
  const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process_id));
  if (!process.is_valid()) {
    // An id that names no process is refused as an invalid parameter; anything else (access
    // denied) means a process is there that this user may not ask about.
    if (GetLastError() == ERROR_INVALID_PARAMETER) return std::nullopt;
    // 0 differs from no value: the id is in use, but it is not known since when.
    return 0;
  }
  // A process that has ended but whose handle someone still holds can still be opened.
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return std::nullopt;
  FILETIME creation{}, exit{}, kernel{}, user{};
  // GetProcessTimes fills all four times. Only creation is used, combined as in
  // system_time_as_file_time.
  if (!GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime;
}

}  // namespace osvari
