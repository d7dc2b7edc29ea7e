#include "launcher/cache/cache_repair.h"

#include "launcher/cache/cache_folder.h"
#include "launcher/cache/cached_files.h"
#include "launcher/finish/made_folder_record.h"
#include "paths/unpack_directory_name.h"
#include "platform/processes.h"

namespace osvari {
namespace {

class SystemCacheRepairOperations final : public CacheRepairOperations {
 public:
  std::optional<DirectoryEntry> look(const std::wstring& path) override { return entry_facts(path.c_str()); }
  Removal remove_unless(const std::wstring& path, const std::function<bool(const DirectoryEntry&)>& keep) override {
    switch (delete_file_itself_unless(path.c_str(), keep)) {
      case ConditionalDeletion::deleted:
      case ConditionalDeletion::not_found:
        return Removal::gone;
      case ConditionalDeletion::kept:
        return Removal::kept;
      case ConditionalDeletion::a_folder:
        return Removal::a_folder;
      case ConditionalDeletion::a_followed_link:
        return Removal::a_followed_link;
      case ConditionalDeletion::failed:
        break;
    }
    return Removal::stays;
  }
  bool set_aside(const std::wstring& path, const std::wstring& root) override {
    const std::optional<FileIdentity> identity = identity_of(path.c_str());
    if (!identity) return false;
    // Time stamps of now, which no start of this process can have named a folder with.
    const std::uint64_t now = system_time_as_file_time();
    for (int attempt = 0; attempt < set_aside_attempts; ++attempt) {
      const std::wstring stamp = std::to_wstring(now + static_cast<std::uint64_t>(attempt));
      const std::wstring aside = root + L"\\" + make_unpack_directory_name(current_process_id(), stamp);
      // Recorded first: a run killed before the move leaves a record of nothing, which goes.
      record_folder_to_move(*identity, aside);
      if (move_directory_itself(path.c_str(), aside.c_str())) return true;
      forget_made_folder(aside);
    }
    return false;
  }
  bool move_without_replacing(const std::wstring& from, const std::wstring& to) override {
    return osvari::move_without_replacing(from.c_str(), to.c_str());
  }
  bool move_replacing(const std::wstring& from, const std::wstring& to) override {
    return osvari::move_replacing(from.c_str(), to.c_str());
  }
  void pause() override { sleep_milliseconds(rename_pause_milliseconds); }
};

}  // namespace

bool is_right_cached_file(const DirectoryEntry& facts, std::uint64_t size) {
  return (facts.attributes & (attribute_directory | attribute_reparse_point)) == 0 && facts.size == size &&
         facts.last_write_time == cached_file_time;
}

CacheRepairOperations& system_cache_repair_operations() {
  static SystemCacheRepairOperations operations;
  return operations;
}

bool clear_flagged_entries(const std::wstring& folder, const CacheIndex& index, std::vector<bool>& rewrite,
                           CacheRepairOperations& system) {
  const std::size_t separator = folder.find_last_of(L'\\');
  const std::wstring root = separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator);
  for (std::size_t i = 0; i < index.entries.size(); ++i) {
    if (!rewrite[i]) continue;
    const std::uint64_t size = index.entries[i].size;
    const std::wstring path = folder + L"\\" + index.entries[i].name;
    const auto is_right = [size](const DirectoryEntry& facts) { return is_right_cached_file(facts, size); };
    switch (system.remove_unless(path, is_right)) {
      case Removal::gone:
        break;
      case Removal::a_followed_link: {
        // A rename replaces a link to a file, not one to a folder: refused before anything is written.
        const std::optional<DirectoryEntry> seen = system.look(path);
        if (seen && (seen->attributes & attribute_directory) != 0) return false;
        break;
      }
      case Removal::kept:
        rewrite[i] = false;
        break;
      case Removal::a_folder:
        // What the application may have made in it goes with it, out of the cache folder.
        if (!system.set_aside(path, root)) return false;
        break;
      case Removal::stays:
        return false;
    }
  }
  return true;
}

Placed place_repaired_file(const std::wstring& from, const std::wstring& to, std::uint64_t size,
                           CacheRepairOperations& system) {
  const auto is_right = [size](const DirectoryEntry& facts) { return is_right_cached_file(facts, size); };
  for (int attempt = 1;; ++attempt) {
    if (system.move_without_replacing(from, to)) return Placed::moved;
    if (const std::optional<DirectoryEntry> there = system.look(to)) {
      if (is_right(*there)) return Placed::right_already;
      switch (system.remove_unless(to, is_right)) {
        case Removal::a_followed_link:
          // The rename takes the link's name; the link goes as itself, never its target.
          return system.move_replacing(from, to) ? Placed::moved : Placed::refused;
        case Removal::a_folder:
        case Removal::stays:
          // Whatever stays there is not this entry: the repair cannot be finished.
          return Placed::refused;
        case Removal::gone:
        case Removal::kept:
          break;
      }
      // Gone, or right by now: the next rename or look tells.
    } else if (attempt < rename_attempts) {
      system.pause();
    }
    if (attempt == rename_attempts) return Placed::refused;
  }
}

}  // namespace osvari
