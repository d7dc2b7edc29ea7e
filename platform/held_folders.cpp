/*
 * Opens, makes, renames and removes folders and files through a held parent folder's handle, with
 * NtCreateFile taking each name relative to that handle. create_relative is the common open path
 * for every call here except hold_folder_at. Its NTSTATUS becomes a HeldEntryStatus, or, for any
 * other failure, a system error code through RtlNtStatusToDosError. Held folders grant no delete
 * sharing, so they cannot be renamed or removed while their handle lives. Links are opened as
 * themselves and then recognised by is_link; opening a name does not refuse a link.
 */
#include "platform/held_folders.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/win32.h"

#include <winternl.h>

namespace osvari {
namespace {

constexpr NTSTATUS status_object_name_not_found = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS status_object_path_not_found = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS status_object_name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS status_not_a_directory = static_cast<NTSTATUS>(0xC0000103);

// Listing, traversal and adding files and subfolders; no DELETE right is asked for.
constexpr ACCESS_MASK folder_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without FILE_SHARE_DELETE, no other handle can gain the delete access that renaming or removing
// the folder needs while this one is open.
constexpr ULONG no_delete_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// NtCreateFile of `name` relative to `parent`, as the entry itself (FILE_OPEN_REPARSE_POINT),
// for synchronous use.
NTSTATUS create_relative(RawHandle parent, std::wstring_view name, ACCESS_MASK access, ULONG sharing,
                         ULONG disposition, ULONG options, UniqueFileHandle& result) {
  // A byte Length above 65535 cannot fit the USHORT: 32767 units make 65534 bytes, 32768 would
  // make 65536. Empty and overlong names are reported as name-not-found.
  if (name.empty() || name.size() > 32767) return status_object_name_not_found;
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  // UNICODE_STRING needs no terminator, so the buffer can point straight into a string_view slice.
  object_name.Buffer = const_cast<wchar_t*>(name.data());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  // SYNCHRONIZE with FILE_SYNCHRONOUS_IO_NONALERT makes I/O on the handle wait for completion.
  // FILE_OPEN_REPARSE_POINT opens a link itself instead of its target. FILE_ATTRIBUTE_NORMAL
  // matters only when something is created.
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, sharing,
                   disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // `result` changes only on success, so a failed call leaves the caller's handle as it was.
  if (status >= 0) result.reset(handle);
  return status;
}

HeldEntry failure(NTSTATUS status) {
  HeldEntry entry;
  entry.error = RtlNtStatusToDosError(status);
  return entry;
}

HeldEntry with_status(HeldEntryStatus status) {
  HeldEntry entry;
  entry.status = status;
  return entry;
}

// A reparse point, or (under Wine, which follows a Unix link even when asked not to and shows
// the target) an entry whose handle reaches another name than `name` inside `parent`.
bool is_link(RawHandle entry, RawHandle parent, std::wstring_view name) {
  const std::optional<std::uint32_t> attributes = handle_attributes(entry);
  // An entry whose attributes cannot be read counts as a link, so it is never entered.
  if (!attributes || (*attributes & attribute_reparse_point) != 0) return true;
  return !handle_reaches_child(entry, parent, name);
}

}  // namespace

HeldEntry hold_folder_at(const wchar_t* path) {
  HeldEntry entry;
  // A path open, so CreateFileW follows links. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW
  // open a directory.
  entry.handle.reset(CreateFileW(path, folder_access, no_delete_sharing, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.handle.is_valid()) {
    entry.error = GetLastError();
    return entry;
  }
  entry.status = HeldEntryStatus::opened;
  return entry;
}

HeldEntry open_folder_inside(RawHandle parent, std::wstring_view name) {
  HeldEntry entry;
  const NTSTATUS status =
      create_relative(parent, name, folder_access, no_delete_sharing, FILE_OPEN, FILE_DIRECTORY_FILE, entry.handle);
  if (status >= 0) {
    // The handle on the link closes when `entry` goes out of scope; the caller gets only the
    // status.
    if (is_link(entry.handle.get(), parent, name)) return with_status(HeldEntryStatus::link);
    entry.status = HeldEntryStatus::opened;
    return entry;
  }
  if (status == status_object_name_not_found || status == status_object_path_not_found) {
    return with_status(HeldEntryStatus::missing);
  }
  // FILE_DIRECTORY_FILE refused a non-directory. A second open, asking only for attributes with
  // full sharing, tells a link from a plain file. When that open fails, the entry is still
  // reported as not_a_folder.
  if (status == status_not_a_directory) {
    UniqueFileHandle file;
    const NTSTATUS asked = create_relative(parent, name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                           FILE_SHARE_DELETE, FILE_OPEN, 0, file);
    if (asked >= 0 && is_link(file.get(), parent, name)) return with_status(HeldEntryStatus::link);
    return with_status(HeldEntryStatus::not_a_folder);
  }
  return failure(status);
}

HeldEntry create_folder_inside(RawHandle parent, std::wstring_view name) {
  HeldEntry entry;
  // FILE_CREATE collides with anything already at the name, a link included, so nothing existing
  // is taken for the new folder.
  const NTSTATUS status = create_relative(parent, name, folder_access, no_delete_sharing, FILE_CREATE,
                                          FILE_DIRECTORY_FILE, entry.handle);
  if (status >= 0) {
    entry.status = HeldEntryStatus::opened;
    return entry;
  }
  if (status == status_object_name_collision) return with_status(HeldEntryStatus::exists);
  return failure(status);
}

HeldEntry create_file_inside(RawHandle folder, std::wstring_view name) {
  HeldEntry entry;
  // Sharing 0 keeps every other opener out while this handle lives. DELETE access is what lets
  // rename_inside rename the file through this handle.
  const NTSTATUS status =
      create_relative(folder, name, GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, entry.handle);
  if (status >= 0) {
    entry.status = HeldEntryStatus::opened;
    return entry;
  }
  if (status == status_object_name_collision) return with_status(HeldEntryStatus::exists);
  return failure(status);
}

bool rename_inside(RawHandle file, RawHandle folder, std::wstring_view name, bool replace_existing) {
  // The record ends in the name, which runs past the declared one-unit array.
  std::vector<unsigned char> record(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(record.data());
  rename->ReplaceIfExists = replace_existing ? TRUE : FALSE;
  // RootDirectory makes `name` relative to the held folder, so the destination is found by handle,
  // not by path.
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(file, &io, rename, static_cast<ULONG>(record.size()), FileRenameInformation);
  // The status becomes a Win32 code, so last_error() reports it like any other call.
  if (status < 0) SetLastError(RtlNtStatusToDosError(status));
  return status >= 0;
}

bool remove_inside_if_same(RawHandle folder, std::wstring_view name, const FileIdentity& expected) {
  UniqueFileHandle entry;
  // DELETE is asked for so that mark_for_deletion acts through this very handle. Full sharing
  // keeps other open handles from blocking the check.
  const NTSTATUS status = create_relative(folder, name, DELETE | FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, entry);
  if (status < 0 || is_link(entry.get(), folder, name)) return false;
  // The identity is checked on the handle that deletes, so an entry swapped in at the name is
  // refused. No identity at all also compares unequal.
  if (identity_of_handle(entry.get()) != expected) return false;
  return mark_for_deletion(entry.get());
}

}  // namespace osvari
