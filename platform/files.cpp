/*
 * Wraps the Win32 file API for the rest of the program, turning HANDLEs, FILETIMEs and split
 * 32-bit sizes into RawHandle, UniqueFileHandle and 64-bit values. Several functions open an entry
 * itself with FILE_FLAG_OPEN_REPARSE_POINT and then use handle_reaches to check that the handle's
 * name below its volume equals the requested path. Deleting, renaming or reading facts then acts
 * on that entry and not on wherever a link leads. The name queries, final paths and directory
 * listings reuse one thread_local buffer per thread. Failures come back as false, an empty string,
 * nullopt or an enum value.
 */
#include "platform/files.h"

#include "platform/win32.h"
// After <windows.h>:
#include <aclapi.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace osvari {

// A null module means the running executable. Returns the count of characters copied; a result
// equal to capacity means the path was cut short.
std::uint32_t own_module_file_name(wchar_t* buffer, std::uint32_t capacity) {
  return GetModuleFileNameW(nullptr, buffer, capacity);
}

// The argument order is the reverse of GetTempPathW's. It returns the length without the
// terminator, or the size needed when capacity is too small.
std::uint32_t get_temp_path(wchar_t* buffer, std::uint32_t capacity) { return GetTempPathW(capacity, buffer); }

std::wstring current_directory() {
  // The directory may change between the two calls: ask again while it grows.
  std::wstring path;
  // The first size counts the terminator, so a success returns one less. For example, when 20 is
  // asked for and the length is 19, the string is kept. If the directory grew to 30 in between, 30
  // is not below 20, so the loop asks again with 30. If a retry gets no larger, the loop ends and
  // the string is empty.
  for (DWORD needed = GetCurrentDirectoryW(0, nullptr); needed > path.size();) {
    path.resize(needed);
    const DWORD length = GetCurrentDirectoryW(needed, path.data());
    if (length == 0) return {};
    if (length < needed) {
      path.resize(length);
      return path;
    }
    needed = length;
  }
  return {};
}

// CREATE_NEW fails when anything already exists at the path, so no existing file is overwritten.
// Other readers may open the file while it is being written.
UniqueFileHandle create_file_for_writing(const wchar_t* path) {
  return UniqueFileHandle(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr));
}

// `written` is set even on failure, to the count the system reported, so a partial write can be
// seen.
bool write_file(RawHandle file, const void* data, std::uint32_t length, std::uint32_t& written) {
  DWORD count = 0;
  const BOOL ok = WriteFile(file, data, length, &count, nullptr);
  written = count;
  return ok != FALSE;
}

// ERROR_ALREADY_EXISTS is also the answer when a file, not a folder, has that name.
CreateDirectoryResult create_directory(const wchar_t* path) {
  if (CreateDirectoryW(path, nullptr)) return CreateDirectoryResult::created;
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateDirectoryResult::already_exists
                                                : CreateDirectoryResult::failed;
}

bool is_existing_directory(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::uint32_t> file_attributes(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

bool set_file_attributes(const wchar_t* path, std::uint32_t attributes) {
  return SetFileAttributesW(path, attributes) != FALSE;
}

namespace {

// The path below its volume that a handle reaches (FileNameInfo has no length limit, unlike
// Wine's GetFinalPathNameByHandleW, which fails past 260 code units).
std::wstring volume_relative_name(HANDLE file) {
  // 65536 bytes after the header hold the longest path of 32767 UTF-16 units, which is 65534
  // bytes.
  thread_local std::vector<unsigned char> buffer(sizeof(FILE_NAME_INFO) + 65536);
  if (!GetFileInformationByHandleEx(file, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size()))) return {};
  const auto* information = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  // FileNameLength is in bytes and the name has no terminator, hence the length passed explicitly.
  return std::wstring(information->FileName, information->FileNameLength / sizeof(wchar_t));
}

// "\\?\C:\a\b" -> "\a\b", "\\?\UNC\server\share\a" -> "\server\share\a"; empty for other forms.
std::wstring_view below_volume(std::wstring_view path) {
  // The prefix is 8 units; skipping 7 keeps its last backslash, so "\\?\UNC\server\share" gives
  // "\server\share".
  if (path.starts_with(L"\\\\?\\UNC\\")) return path.substr(7);
  // At index 4 is the drive letter, at 5 the colon and at 6 the backslash, which substr(6) keeps.
  // A size over 7 requires a name after the root, so "\\?\C:\" alone gives empty.
  if (path.size() > 7 && path.starts_with(L"\\\\?\\") && path[5] == L':' && path[6] == L'\\') return path.substr(6);
  return {};
}

// Compares case-insensitively by ordinal, as Windows file names compare by default. An empty left
// side, from a path of another form, never matches.
bool names_equal(std::wstring_view left, std::wstring_view right) {
  return !left.empty() && CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                               static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

// The handle's real name is compared with the path below its volume. A junction or link in any
// folder on the way changes the real name, and the result is then false.
bool handle_reaches(RawHandle entry, const wchar_t* path) {
  return names_equal(below_volume(path), volume_relative_name(entry));
}

// Checks that the entry sits under the resolved name of the path's parent, using the last name
// from the path. A path without a backslash, or one ending in a backslash, gives false.
bool handle_reaches_inside_parent(RawHandle entry, const wchar_t* path) {
  const std::wstring_view whole(path);
  const std::size_t separator = whole.find_last_of(L'\\');
  if (separator == std::wstring_view::npos || separator + 1 == whole.size()) return false;
  std::wstring parent(whole.substr(0, separator));
  if (parent.ends_with(L':')) parent += L'\\';  // the drive's root directory, not the volume
  // Backup semantics are needed to open a directory. The parent is opened through any links, so
  // its resolved name is where the entry must lie.
  const UniqueFileHandle parent_directory(CreateFileW(parent.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent_directory.is_valid()) return false;
  std::wstring expected = volume_relative_name(parent_directory.get());
  if (expected.empty()) return false;
  // The root's name is already "\", so a separator is added only when it is missing.
  if (!expected.ends_with(L'\\')) expected += L'\\';
  expected += whole.substr(separator + 1);
  return names_equal(expected, volume_relative_name(entry));
}

// Same check as handle_reaches_inside_parent, but with a parent the caller already holds open.
bool handle_reaches_child(RawHandle entry, RawHandle parent, std::wstring_view name) {
  std::wstring expected = volume_relative_name(parent);
  if (expected.empty()) return false;
  if (!expected.ends_with(L'\\')) expected += L'\\';
  expected += name;
  return names_equal(expected, volume_relative_name(entry));
}

// Opens the entry itself and checks that it is the one named. It can clear attributes that stand
// in the way, then marks it for deletion; it goes once every handle to it, this one included, has
// closed.
bool delete_file_itself(const wchar_t* path, bool clear_blocking_attributes) {
  const UniqueFileHandle file(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.is_valid()) return false;
  if (!handle_reaches(file.get(), path)) return false;
  if (clear_blocking_attributes) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT);
      // A zero FileAttributes means "unchanged" to SetFileInformationByHandle, so an entry left
      // with no attributes gets FILE_ATTRIBUTE_NORMAL instead.
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      // Its result is not checked; what the caller sees is the result of mark_for_deletion.
      SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    }
  }
  return mark_for_deletion(file.get());
}

// Size and last write time are joined from their 32-bit halves; the time is in 100 ns FILETIME
// ticks. The name is left empty.
std::optional<DirectoryEntry> entry_facts(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return std::nullopt;
  return DirectoryEntry{{},
                        data.dwFileAttributes,
                        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                            data.ftLastWriteTime.dwLowDateTime};
}

// Opens files and directories without following a final link. An entry or folder missing on the
// path gives not_found, and a handle that reached another name gives a_followed_link.
ConditionalDeletion delete_file_itself_unless(const wchar_t* path, const std::function<bool(const DirectoryEntry&)>& keep) {
  const UniqueFileHandle entry(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all,
                                           nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.is_valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ConditionalDeletion::not_found
                                                                          : ConditionalDeletion::failed;
  }
  if (!handle_reaches(entry.get(), path)) return ConditionalDeletion::a_followed_link;
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(entry.get(), FileStandardInfo, &standard, sizeof standard)) {
    return ConditionalDeletion::failed;
  }
  // Read from the open handle rather than by path, so `keep` judges the very entry that would be
  // deleted.
  const DirectoryEntry facts{{}, basic.FileAttributes, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
                             static_cast<std::uint64_t>(basic.LastWriteTime.QuadPart)};
  if (keep(facts)) return ConditionalDeletion::kept;
  // A directory link counts as a link: the link itself is deleted and its target is left alone. A
  // real folder is never deleted here.
  const bool is_link = (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!is_link && (facts.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ConditionalDeletion::a_folder;
  // The read-only attribute is cleared first, because the delete disposition is refused on a
  // read-only file. FILE_ATTRIBUTE_NORMAL is added so the value is never zero, which would mean
  // "unchanged".
  if ((facts.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    (void)set_handle_attributes(entry.get(), (facts.attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL);
  }
  return mark_for_deletion(entry.get()) ? ConditionalDeletion::deleted : ConditionalDeletion::failed;
}

// Gives rights to list, delete and change attributes on the directory itself rather than on a
// link's target. SYNCHRONIZE permits synchronous calls on the handle.
UniqueFileHandle open_directory_itself(const wchar_t* path) {
  return UniqueFileHandle(CreateFileW(
      path, FILE_LIST_DIRECTORY | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE, share_all,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<std::uint32_t> handle_attributes(RawHandle entry) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic)) return std::nullopt;
  return basic.FileAttributes;
}

bool set_handle_attributes(RawHandle entry, std::uint32_t attributes) {
  FILE_BASIC_INFO basic{};  // times left at zero: unchanged
  basic.FileAttributes = attributes;
  return SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// The entry goes once every handle to it has closed; handles opened elsewhere with delete sharing
// keep it until then.
bool mark_for_deletion(RawHandle entry) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Room for the longest path the system handles; one buffer per thread, kept for the next call.
std::wstring final_path_of_handle(RawHandle entry) {
  // 32768 units hold the longest extended-length path and its terminator.
  thread_local std::vector<wchar_t> buffer(32768);
  const DWORD length = GetFinalPathNameByHandleW(entry, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
  // A result at or above the buffer size is the size needed, not a length, so it counts as
  // failure.
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

// Appends to `entries`; each call continues where the previous one stopped. Running out with
// ERROR_NO_MORE_FILES is success, and any other error returns false with the entries gathered so
// far.
bool list_directory_by_handle(RawHandle directory, std::vector<DirectoryEntry>& entries) {
  // Aligned for the records inside; one buffer per thread, kept for the next directory.
  thread_local std::vector<std::uint64_t> buffer(65536 / sizeof(std::uint64_t));
  for (;;) {
    if (!GetFileInformationByHandleEx(directory, FileIdBothDirectoryInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)))) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
      const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      // The "." and ".." entries are left out.
      if (name != L"." && name != L"..") {
        entries.push_back({std::wstring(name), record->FileAttributes,
                           static_cast<std::uint64_t>(record->EndOfFile.QuadPart),
                           static_cast<std::uint64_t>(record->LastWriteTime.QuadPart)});
      }
      // Records vary in length and are chained by NextEntryOffset; zero marks the last one in this
      // buffer.
      if (record->NextEntryOffset == 0) break;
      bytes += record->NextEntryOffset;
    }
  }
}


// FindExInfoBasic leaves out short names, and FIND_FIRST_EX_LARGE_FETCH asks for bigger batches.
bool list_directory(const std::wstring& directory, const wchar_t* pattern, std::vector<DirectoryEntry>& entries,
                    const std::function<bool()>& stop) {
  const std::wstring query = directory + L"\\" + pattern;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW(query.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  // A pattern that matches nothing is a complete, empty listing.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  const UniqueFindHandle owner(search);
  do {
    const wchar_t* name = found.cFileName;
    if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
    entries.push_back({name, found.dwFileAttributes,
                       (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                       (static_cast<std::uint64_t>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                           found.ftLastWriteTime.dwLowDateTime});
    // `stop` is asked whenever the vector's size reaches a multiple of 64, and the size counts
    // entries from earlier calls too. A true answer ends the listing and returns true.
    if (stop && entries.size() % 64 == 0 && stop()) return true;
  } while (FindNextFileW(search, &found));
  // Complete only when the loop ended because no files remained.
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  return complete;
}

namespace {

// GetTokenInformation into a buffer of the size the system asks for.
std::vector<unsigned char> token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  // The first call fails on purpose and reports the size. A zero size or a failed second call
  // leaves the vector empty.
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> information(size);
  if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size)) information.clear();
  return information;
}

}  // namespace

// Opens the entry itself with READ_CONTROL only. The owner SID must equal the token's user or its
// default owner; for an elevated administrator, the default owner is the Administrators group.
bool is_owned_by_current_user(const wchar_t* path) {
  const UniqueFileHandle file(CreateFileW(path, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.is_valid()) return false;
  // `owner` points into `descriptor`, so both comparisons happen before LocalFree releases it.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  HANDLE raw_token = nullptr;
  bool owned = false;
  if (owner != nullptr && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    const UniqueHandle token(raw_token);
    const auto user = token_information(raw_token, TokenUser);
    const auto default_owner = token_information(raw_token, TokenOwner);
    owned = (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
            (!default_owner.empty() &&
             EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner));
  }
  LocalFree(descriptor);
  return owned;
}

std::wstring full_path_name(const wchar_t* path) {
  // Falls back to the given path when the system cannot resolve it. The first size counts the
  // terminator, so a success returns one less.
  std::wstring full(GetFullPathNameW(path, 0, nullptr, nullptr), L'\0');
  for (;;) {
    if (full.empty()) return path;
    const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the path changed between the calls: ask again with the new size
  }
}

// Access 0 is enough to query the handle's name and attributes without read rights.
UniqueFileHandle open_for_query(const wchar_t* path) {
  return UniqueFileHandle(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Returns the raw result: a length, zero on failure, or the size needed when capacity is too
// small. nullopt comes only when the function is absent.
std::optional<std::uint32_t> final_path_by_handle(RawHandle file, wchar_t* buffer, std::uint32_t capacity) {
  using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  // Looked up at run time: systems before Vista lack it.
  static const auto function = reinterpret_cast<FinalPathFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("Kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (function == nullptr) return std::nullopt;
  return function(file, buffer, capacity, 0);
}

std::uint32_t short_path_name(const wchar_t* path, wchar_t* buffer, std::uint32_t capacity) {
  return GetShortPathNameW(path, buffer, capacity);
}

// The stamp is split into FILETIME's low and high halves. Only the last write time is set, because
// the null pointers leave creation and access times as they are. The flush then pushes the file's
// data and metadata to the disk.
bool set_write_time_and_flush(const wchar_t* path, std::uint64_t last_write_time) {
  const UniqueFileHandle file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.is_valid()) return false;
  const FILETIME stamp{static_cast<DWORD>(last_write_time & 0xFFFFFFFFu), static_cast<DWORD>(last_write_time >> 32)};
  return SetFileTime(file.get(), nullptr, nullptr, &stamp) != FALSE && FlushFileBuffers(file.get()) != FALSE;
}

// The volume serial and the 64-bit file index identify an entry whatever name reaches it, so two
// hard links to one file compare equal. A final link is taken as itself, not its target.
std::optional<FileIdentity> identity_of(const wchar_t* path) {
  const UniqueFileHandle entry(CreateFileW(path, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.is_valid()) return std::nullopt;
  return identity_of_handle(entry.get());
}

std::optional<FileIdentity> identity_of_handle(RawHandle entry) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(entry, &information)) return std::nullopt;
  return FileIdentity{information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// Flag 0 fails when `to` exists. A move to another volume is also refused, because
// MOVEFILE_COPY_ALLOWED is not given.
bool move_without_replacing(const wchar_t* from, const wchar_t* to) { return MoveFileExW(from, to, 0) != 0; }

bool move_replacing(const wchar_t* from, const wchar_t* to) {
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

// Renames by handle, so the directory that was checked is the one moved, and not something put at
// its path since.
bool move_directory_itself(const wchar_t* from, const wchar_t* to) {
  const UniqueFileHandle directory(CreateFileW(from, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share_all, nullptr,
                                               OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!directory.is_valid() || !handle_reaches(directory.get(), from)) return false;
  const std::optional<std::uint32_t> attributes = handle_attributes(directory.get());
  constexpr DWORD directory_or_link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // Only a real directory passes: DIRECTORY must be set and REPARSE_POINT clear.
  if (!attributes || (*attributes & directory_or_link) != FILE_ATTRIBUTE_DIRECTORY) return false;
  // Without a root directory the rename takes a path in the native form, "\??\C:\...".
  std::wstring target(to);
  if (target.starts_with(L"\\\\?\\")) target.erase(0, 4);
  target.insert(0, L"\\??\\");
  // The record ends in the name, which runs past the declared one-unit array.
  std::vector<unsigned char> record(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  // An existing target makes the rename fail rather than be replaced.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), target.size() * sizeof(wchar_t));
  const auto record_size = static_cast<DWORD>(record.size());
  return SetFileInformationByHandle(directory.get(), FileRenameInfo, rename, record_size) != FALSE;
}

// Opens with FILE_WRITE_ATTRIBUTES only and without following a final link. Unlike
// set_write_time_and_flush, nothing is flushed.
bool set_directory_last_write_time(const wchar_t* path, std::uint64_t time) {
  HANDLE directory = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  const UniqueFileHandle owner(directory);
  FILETIME stamp{static_cast<DWORD>(time & 0xFFFFFFFFu), static_cast<DWORD>(time >> 32)};
  return SetFileTime(directory, nullptr, nullptr, &stamp) != 0;
}

UniqueFileHandle open_for_reading(const wchar_t* path) {
  return UniqueFileHandle(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A positioned read through OVERLAPPED on a synchronous handle, so no file pointer needs to be set
// first. It returns 0 on failure, and also at end of file.
std::size_t read_file_at(RawHandle file, std::uint64_t offset, void* into, std::uint32_t length) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(file, into, length, &read, &at)) return 0;
  return read;
}

}  // namespace osvari
