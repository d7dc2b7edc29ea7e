/*
 * Names the imported DLL that keeps an image from loading by walking import tables breadth-first,
 * starting from the image. imports_of reads each image's imported names, later_search_folders
 * lists the folders the loader tries after the image's own, and found_outside_image_folder checks
 * a name against the system search and those folders. Names are compared case-folded, so each DLL
 * is examined once. DLLs found in the image's folder are queued, and their own imports are
 * followed in turn.
 */
#include "payload/missing_import.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "paths/environment.h"
#include "payload/entry_name_case.h"
#include "payload/image_imports.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace osvari {
namespace {

// Each byte becomes one wide code unit.
std::wstring widened(const std::string& name) { return std::wstring(name.begin(), name.end()); }

std::u16string folded(std::wstring_view name) {
  std::u16string result;
  fold_entry_name(name, result);
  return result;
}

std::string file_name_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
  std::string narrow;
  // Units outside ASCII become '?' so the name fits a narrow report line; for example
  // L"C:\\app\\Ünï.dll" gives "?n?.dll".
  for (wchar_t unit : name) narrow.push_back(static_cast<unsigned>(unit) < 128 ? static_cast<char>(unit) : '?');
  return narrow;
}

// None when the file cannot be opened; otherwise whatever read_imported_dll_names yields, reading
// the file through offset reads.
std::optional<std::vector<std::string>> imports_of(const std::wstring& path) {
  const UniqueFileHandle file = open_for_reading(path.c_str());
  if (!file.is_valid()) return std::nullopt;
  return read_imported_dll_names([&](std::uint64_t offset, unsigned char* into, std::size_t length) {
    return read_file_at(file.get(), offset, into, static_cast<std::uint32_t>(length));
  });
}

bool is_file(const std::wstring& path) {
  const std::optional<std::uint32_t> attributes = file_attributes(path.c_str());
  return attributes && (*attributes & attribute_directory) == 0;
}

std::wstring with_separator(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder;
}

// Where the loader looks after the image's own folder and the system folder, in its order: the
// 16-bit system folder, the Windows folder, the current directory, then each folder of PATH.
// Each ends in a separator; the image inherits this process's current directory and PATH.
std::vector<std::wstring> later_search_folders() {
  std::vector<std::wstring> folders;
  const std::wstring windows = windows_directory();
  if (!windows.empty()) {
    folders.push_back(with_separator(windows) + L"System\\");
    folders.push_back(with_separator(windows));
  }
  const std::wstring current = current_directory();
  if (!current.empty()) folders.push_back(with_separator(current));
  const std::wstring path = get_environment_value(L"PATH").value_or(L"");
  // Running to start <= size, with end clamped to size, keeps the folder after the last ';'. Empty
  // pieces are skipped: "a;;b" gives "a\" and "b\".
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find(L';', start), path.size());
    if (end > start) folders.push_back(with_separator(path.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

// Whether the loader of an image finds `name` outside the image's own folder. This process's
// own folder is not searched: it is no folder of the image's.
bool found_outside_image_folder(const std::wstring& name, const std::vector<std::wstring>& later_folders) {
  if (system_folder_finds_library(name.c_str())) return true;
  for (const std::wstring& folder : later_folders) {
    if (is_file(folder + name)) return true;
  }
  return false;
}

}  // namespace

std::optional<MissingImport> find_missing_import(const std::wstring& image_path) {
  const std::size_t separator = image_path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return std::nullopt;
  const std::wstring folder = image_path.substr(0, separator + 1);

  const std::vector<std::wstring> later_folders = later_search_folders();
  std::deque<std::wstring> waiting{image_path};
  // The image's own name is seen from the start, so an import of it is never queued again.
  std::vector<std::u16string> seen{folded(std::wstring_view(image_path).substr(separator + 1))};
  // Counting images read bounds the walk at max_images_examined, however long the dependency
  // chains are.
  for (std::size_t examined = 0; !waiting.empty() && examined < max_images_examined; ++examined) {
    const std::wstring image = waiting.front();
    waiting.pop_front();
    const std::optional<std::vector<std::string>> imports = imports_of(image);
    // An unreadable image ends the search with no answer.
    if (!imports) return std::nullopt;
    for (const std::string& dll : *imports) {
      const std::wstring name = widened(dll);
      const std::u16string folded_name = folded(name);
      bool already_seen = false;
      for (const std::u16string& other : seen) already_seen = already_seen || other == folded_name;
      if (already_seen) continue;
      seen.push_back(folded_name);
      // A DLL beside the image is the one the loader takes, so its imports are followed. One found
      // only elsewhere counts as present and is not followed.
      if (is_file(folder + name)) {
        waiting.push_back(folder + name);
      } else if (!found_outside_image_folder(name, later_folders)) {
        // The first missing import in breadth-first order is reported, with the file name of the
        // image that imports it.
        return MissingImport{dll, file_name_of(image)};
      }
    }
  }
  return std::nullopt;
}

std::string missing_import_line(const MissingImport& missing) {
  return "Missing DLL: " + missing.dll + " (imported by " + missing.imported_by + ")";
}

std::string missing_import_report(std::uint32_t code, const std::wstring& image_path) {
  constexpr std::uint32_t module_not_found = 126;
  // Any code but 126 gets no extra line, and the walk is not run.
  if (code != module_not_found) return {};
  const std::optional<MissingImport> missing = find_missing_import(image_path);
  return missing ? missing_import_line(*missing) : std::string();
}

}  // namespace osvari
