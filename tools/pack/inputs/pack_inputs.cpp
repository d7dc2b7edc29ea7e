/*
 * Gathers the files to pack into PackEntry records holding UTF-16 names, sources and sizes. The
 * input is either a main file plus further files and folders, or one folder that holds the
 * program. Both paths walk folders through add_directory, which keeps a stack of path components
 * shared across the recursion. make_entry uses that stack to name each file by its path relative
 * to the folder given. Afterwards the application entry is placed first and the rest sorted by
 * name. EntryNameCollisions then rejects names Windows would take for one. Sizes are taken and
 * files opened during collection, so unreadable inputs fail before any compression.
 */
#include "tools/pack/inputs/pack_inputs.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "tools/pack/inputs/entry_name_collisions.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/read_failure.h"

namespace osvari::pack {
namespace {

namespace fs = std::filesystem;

PackEntry make_entry(const std::vector<fs::path>& components, const fs::path& source) {
  PackEntry entry{make_entry_name(components, source), source, 0};
  std::error_code error;
  entry.size = fs::file_size(source, error);
  if (error) fail_cannot_read(source, error);
  // Opening now reports an unreadable file before any compression work.
  errno = 0;
  // The temporary stream is closed at once; only opening is tested, and no bytes are read.
  if (!std::ifstream(source, std::ios::binary)) {
    fail_cannot_read(source, errno != 0 ? std::error_code(errno, std::generic_category())
                                       : std::make_error_code(std::errc::io_error));
  }
  return entry;
}

void add_directory(const fs::path& directory, std::vector<fs::path>& components, std::vector<PackEntry>& entries) {
  std::error_code error;
  // The error_code form turns an unreadable folder into fail_cannot_read instead of an exception
  // from the library.
  fs::directory_iterator it(directory, error);
  if (error) fail_cannot_read(directory, error);
  // Failures while advancing are left in error and reported after the loop.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::directory_entry& item = *it;
    std::error_code ignored;  // an entry that cannot be asked about is neither kind, and is left out
    // The name is pushed before recursing and popped after, so components always hold the path
    // from the given folder to the item. For example, a file at sub/a.txt is named from {sub,
    // a.txt}.
    components.push_back(item.path().filename());
    // A link to a folder is not descended into. is_regular_file follows links, so a link to a file
    // is packed as a file.
    if (item.is_directory(ignored) && !item.is_symlink(ignored)) {
      add_directory(item.path(), components, entries);
    } else if (item.is_regular_file(ignored)) {
      entries.push_back(make_entry(components, item.path()));
    }
    components.pop_back();
  }
  if (error) fail_cannot_read(directory, error);
}

// Windows compares names without regard to letter case: two entries whose names differ only
// in case would land in one file, and a file named like a folder of another entry would keep
// that entry from being written.
void check_names_are_distinct_on_windows(const std::vector<PackEntry>& entries) {
  EntryNameCollisions collisions;
  for (const PackEntry& entry : entries) {
    // collision->earlier is an index into entries, which holds because names are added in entries'
    // own order.
    const std::optional<NameCollision> collision = collisions.add(entry.name);
    if (!collision) continue;
    const PackEntry& earlier = entries[collision->earlier];
    const PackEntry& file = collision->earlier_is_the_file ? earlier : entry;
    const PackEntry& folder = collision->earlier_is_the_file ? entry : earlier;
    const std::string sources = ": " + display_path(earlier.source) + " and " + display_path(entry.source);
    // fail_bad_input throws, so no case needs a break.
    switch (collision->kind) {
      case NameCollisionKind::same_name:
        fail_bad_input("two inputs give the entry name \"" + utf16_to_utf8(entry.name) + "\"" + sources);
      case NameCollisionKind::letter_case:
        fail_bad_input("entry names differ only in letter case, \"" + utf16_to_utf8(earlier.name) + "\" and \"" +
                       utf16_to_utf8(entry.name) + "\"" + sources);
      case NameCollisionKind::file_is_folder:
        fail_bad_input("entry name \"" + utf16_to_utf8(file.name) + "\" is also a folder of \"" +
                       utf16_to_utf8(folder.name) + "\": " + display_path(file.source) + " and " +
                       display_path(folder.source));
    }
  }
}

void sort_after_the_first_and_check(std::vector<PackEntry>& entries) {
  const auto by_name = [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; };
  // The sort starts after the first entry so the application stays first. Both callers ensure that
  // entry exists.
  std::sort(entries.begin() + 1, entries.end(), by_name);
  check_names_are_distinct_on_windows(entries);
}

}  // namespace

std::vector<PackEntry> collect_tree_entries(const fs::path& tree, const fs::path& program) {
  std::error_code error;
  const fs::file_status tree_status = fs::status(tree, error);
  // The error_code overload of status leaves the status not-found for a missing path, so exists
  // reports it rather than throwing.
  if (!fs::exists(tree_status)) fail_bad_input("no such folder: " + display_path(tree));
  if (!fs::is_directory(tree_status)) {
    fail_bad_input("--program packs a folder, but this is not one: " + display_path(tree));
  }
  const fs::path program_path = tree / program;
  const fs::file_status program_status = fs::status(program_path, error);
  if (!fs::exists(program_status)) fail_bad_input("--program names no file in the packed folder: " + display_path(program_path));
  if (!fs::is_regular_file(program_status)) {
    fail_bad_input("--program names a folder or other non-file, not a program: " + display_path(program_path));
  }

  std::vector<fs::path> components;
  // lexically_normal collapses "." and repeated separators, and the check skips what remains of
  // them. For example, "./bin//app.exe" becomes {bin, app.exe}.
  for (const fs::path& component : program.lexically_normal()) {
    if (!component.empty() && component != ".") components.push_back(component);
  }
  // The name is compared after folding case, so a program given as BIN\App.exe still matches
  // bin\app.exe on disk.
  const std::u16string wanted = fold_letter_case(make_entry_name(components, program_path));

  std::vector<PackEntry> entries;
  std::vector<fs::path> walked;
  add_directory(tree, walked, entries);
  // The folder's own spelling of the name, where the file system ignores letter case.
  const auto program_entry = std::find_if(entries.begin(), entries.end(), [&](const PackEntry& entry) {
    return fold_letter_case(entry.name) == wanted;
  });
  // A program that exists but lies behind a linked folder is never walked, so it is reported here.
  if (program_entry == entries.end()) {
    fail_bad_input("--program names a file the walk of the folder does not reach (a linked folder is not followed): " +
                   display_path(program_path));
  }
  // Rotating moves the program entry to the front and shifts the earlier entries back by one; the
  // sort then orders everything after it.
  std::rotate(entries.begin(), program_entry, program_entry + 1);
  sort_after_the_first_and_check(entries);
  return entries;
}

std::vector<PackEntry> collect_pack_entries(const fs::path& main_library, const std::vector<fs::path>& inputs,
                                            bool application_is_library) {
  std::vector<PackEntry> entries;
  std::error_code error;

  // Named as the person packing gave it: what it is, not what it was taken for.
  const fs::file_status main_status = fs::status(main_library, error);
  if (!fs::exists(main_status)) fail_bad_input("no such file: " + display_path(main_library));
  if (fs::is_directory(main_status)) {
    fail_bad_input("the first input is a folder, not a program: " + display_path(main_library) +
                   " (give the program first, then its files and folders)");
  }
  if (!fs::is_regular_file(main_status)) {
    fail_bad_input("the first input is not a regular file: " + display_path(main_library));
  }
  // The main file is named by its file name alone, whatever folder it was given from.
  entries.push_back(make_entry({main_library.filename()}, main_library));
  // The launcher loads a library by this name; without ".dll" the system would append one. A
  // program is started by its full name, whatever it ends in.
  if (application_is_library && !ends_in_dll(entries.front().name)) {
    fail_bad_input("the main library's name does not end in \".dll\": " + display_path(main_library));
  }

  for (const fs::path& input : inputs) {
    const fs::file_status status = fs::status(input, error);
    if (!fs::exists(status)) fail_bad_input("no such file or directory: " + display_path(input));
    // Each folder's contents are named relative to that folder. Two folders holding the same
    // relative path therefore collide in the name check.
    if (fs::is_directory(status)) {
      std::vector<fs::path> components;
      add_directory(input, components, entries);
    } else if (fs::is_regular_file(status)) {
      entries.push_back(make_entry({input.filename()}, input));
    } else {
      fail_bad_input("not a regular file or directory: " + display_path(input));
    }
  }

  sort_after_the_first_and_check(entries);
  return entries;
}

}  // namespace osvari::pack
