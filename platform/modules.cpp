/*
 * Answers questions about the running executable and loads modules. It covers the executable's
 * raw-data resources, whether its image uses the GUI subsystem, its file name, its
 * version-resource product name and its first icon group. It also wraps DLL search and loading.
 * The version and icon functions resolve their system entry points once through system_function,
 * and return empty or null when one is missing. The unnamed-namespace helpers serve only
 * own_executable_file_name, own_product_name and own_icon.
 */
#include "platform/modules.h"

#include <vector>

#include "platform/system_functions.h"
#include "platform/win32.h"

namespace osvari {

ResourceBytes find_own_rcdata_resource(int id) {
  // A null module means the executable itself; MAKEINTRESOURCEA turns the numeric id into a
  // resource name.
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (resource == nullptr) return {};
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const auto* data = static_cast<const unsigned char*>(LockResource(loaded));
  if (data == nullptr) return {};
  return {data, SizeofResource(nullptr, resource)};
}

bool own_executable_is_windowed() {
  // The executable's module handle is its load address, so the DOS header sits there and e_lfanew
  // is the offset of the PE headers.
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

namespace {

// The full path of the running executable; empty when it does not fit or cannot be had.
std::wstring own_executable_path() {
  // 32768 units hold the longest extended-length path plus a terminator. A returned length equal
  // to the buffer size means truncation, and is treated as failure.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

// A resource name as an enumeration gives it: a number, or a string that lives only as long as
// the enumeration.
struct ResourceName {
  bool found = false;
  WORD number = 0;
  std::wstring text;
  [[nodiscard]] LPCWSTR get() const { return text.empty() ? MAKEINTRESOURCEW(number) : text.c_str(); }
};

BOOL CALLBACK take_first_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR into) {
  auto& first = *reinterpret_cast<ResourceName*>(into);
  first.found = true;
  if (IS_INTRESOURCE(name)) {
    first.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  } else {
    // Copied, because the enumeration's string pointer is valid only during the callback.
    first.text = name;
  }
  return FALSE;  // the first is enough
}

}  // namespace

std::wstring own_executable_file_name() {
  const std::wstring path = own_executable_path();
  // With no separator, or an empty path, find_last_of gives npos, and npos + 1 wraps to 0, so the
  // whole string comes back. Example: "dir\\tool.exe" gives "tool.exe".
  return path.substr(path.find_last_of(L"\\/") + 1);
}

std::wstring own_product_name() {
  // Function-local statics: each lookup runs once, on the first call, and is reused afterwards.
  static const auto size_of = system_function<decltype(&GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
  static const auto read = system_function<decltype(&GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  static const auto query = system_function<decltype(&VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (size_of == nullptr || read == nullptr || query == nullptr) return {};
  const std::wstring path = own_executable_path();
  DWORD ignored = 0;
  const DWORD size = path.empty() ? 0 : size_of(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  if (!read(path.c_str(), 0, size, block.data())) return {};
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  // Only the first language and code-page pair is used; for this value, `length` counts bytes.
  if (!query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  wchar_t key[64];
  // Example: language 0x1234 and code page 0x00ab give the key
  // \StringFileInfo\123400ab\ProductName.
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\ProductName", translations->language, translations->code_page);
  wchar_t* name = nullptr;
  if (!query(block.data(), key, reinterpret_cast<void**>(&name), &length) || name == nullptr || length == 0) return {};
  // For strings, `length` counts characters and may include the terminator; wcsnlen trims it
  // without reading past `length`.
  return std::wstring(name, wcsnlen(name, length));
}

void* own_icon(int size) {
  static const auto load_image = system_function<decltype(&LoadImageW)>(L"user32.dll", "LoadImageW");
  if (load_image == nullptr) return nullptr;
  HMODULE own = GetModuleHandleW(nullptr);
  ResourceName group;
  // The callback stops the enumeration at the first group, which makes the call report failure, so
  // success is read from group.found instead.
  EnumResourceNamesW(own, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, take_first_name, reinterpret_cast<LONG_PTR>(&group));
  if (!group.found) return nullptr;
  return load_image(own, group.get(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
}

void add_dll_directory(const wchar_t* directory) { AddDllDirectory(directory); }

void* load_library(const wchar_t* path) {
  // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH looks for the DLL's dependencies starting in
  // its own folder.
  return reinterpret_cast<void*>(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

bool system_folder_finds_library(const wchar_t* name) {
  // DONT_RESOLVE_DLL_REFERENCES maps the DLL without running its entry point or loading its
  // imports. Only its presence in the system folder is tested, and it is freed at once.
  HMODULE module = LoadLibraryExW(name, nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return false;
  FreeLibrary(module);
  return true;
}

std::wstring windows_directory() {
  wchar_t path[MAX_PATH + 1];
  // A result above MAX_PATH is the size the path would need, so it is treated as failure.
  const UINT length = GetWindowsDirectoryW(path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return std::wstring(path, length);
}

void* find_exported_function(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace osvari
