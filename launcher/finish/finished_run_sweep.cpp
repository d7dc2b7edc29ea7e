/*
 * Binds the sweep's operations to the system and runs the start-up sweep. sweep_at_start notes its
 * place once in a mutex-guarded process-wide list, builds one budget (sweep_milliseconds, then
 * sweep_steps_past_time more asks, cut short by `stop` when given), and spends it first on
 * sweep_finished_runs over the folder and then on drop_stale_records. A folder goes only if, among
 * other checks, its made-record matches, its in-use event is gone and no process with its id
 * predates its stamp. mark_in_use records the run's own folder and holds its named event for the
 * life of the process, so other runs' sweeps pass it by.
 */
#include "launcher/finish/finished_run_sweep.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "launcher/finish/made_folder_record.h"
#include "launcher/finish/tree_removal.h"
#include "paths/extended_length_path.h"
#include "platform/processes.h"

namespace osvari {
namespace {

class SystemSweepOperations final : public SweepOperations {
 public:
  explicit SystemSweepOperations(std::function<bool()> stop) : stop_(std::move(stop)) {}

  bool list_candidates(const std::wstring& directory, std::vector<DirectoryEntry>& entries) override {
    // The listing asks the same budget as the removals, so a large folder's listing counts against
    // the start-up time too.
    return list_directory(directory, unpack_directory_pattern, entries, [this] { return out_of_time(); });
  }
  MadeFolder made_state(const std::wstring& path) override { return recorded_state(path); }
  bool is_marked_in_use(const std::wstring& directory_name) override {
    // The event exists while any process holds it open: the parent through in_use_mark(),
    // descendants through inherited handles.
    return named_event_exists(in_use_mark_name(directory_name).c_str());
  }
  std::uint64_t now() override { return system_time_as_file_time(); }
  std::optional<std::uint64_t> running_process_start_time(std::uint32_t process_id) override {
    return osvari::running_process_start_time(process_id);
  }
  bool is_owned_by_current_user(const std::wstring& path) override {
    return osvari::is_owned_by_current_user(path.c_str());
  }
  void remove_tree(const std::wstring& path, const std::function<bool()>& out_of_time) override {
    FileTreeOperations& files = system_file_tree_operations();
    // A link the system would not remove as itself (Wine cannot remove a Unix link) stays at
    // every walk: the record goes, so that later starts neither try again nor keep the record.
    if (osvari::remove_tree(path, files, out_of_time) || only_links_remain(path, files, out_of_time)) {
      forget_made_folder(path);
    }
  }
  // When the path cannot be opened, is a reparse point or is not a directory, settled stays false
  // and the record is kept.
  void remove_if_empty(const std::wstring& path) override {
    bool settled = false;  // removed, or shown to hold something
    {
      std::wstring final_path;
      const std::unique_ptr<OpenedDirectory> directory = system_file_tree_operations().open_root(path, final_path);
      std::vector<DirectoryEntry> entries;
      // The attributes come from the opened handle, so the checks apply to what was actually
      // opened.
      const std::optional<std::uint32_t> attributes = directory ? directory->attributes() : std::nullopt;
      if (attributes && (*attributes & attribute_reparse_point) == 0 && (*attributes & attribute_directory) != 0 &&
          directory->list(entries)) {
        // An entry list holding one file settles without removing: the folder held something, so
        // it was not this launcher's to delete, and its record goes. An empty list settles only if
        // the removal succeeds.
        settled = !entries.empty() || directory->remove();
      }
    }  // closing the handle removes the directory
    if (settled) forget_made_folder(path);
  }
  bool out_of_time() override { return stop_(); }

 private:
  std::function<bool()> stop_;
};

// Held until the process ends; the system closes it then.
UniqueHandle& in_use_mark() {
  static UniqueHandle mark;
  return mark;
}

struct SweptPlaces {
  std::mutex mutex;
  std::vector<SweepPlace> places;
};

SweptPlaces& swept_places() {
  static SweptPlaces places;
  return places;
}

}  // namespace

// A file time counts 100-nanosecond units, so dividing by 10,000 gives milliseconds.
std::uint64_t sweep_rotation() { return system_time_as_file_time() / 10'000; }

std::wstring in_use_mark_name(std::wstring_view directory_name) {
  return L"Local\\osvari-in-use-" + std::wstring(directory_name);
}

std::function<bool()> start_up_budget(std::chrono::milliseconds time, int steps_past_time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  // Shared through the pointer, so every copy of the returned function draws from one count, and
  // the atomic add gives each concurrent ask its own step.
  const auto steps_taken = std::make_shared<std::atomic<int>>(0);
  return [deadline, steps_taken, steps_past_time] {
    // Before the deadline the budget is never spent.
    if (std::chrono::steady_clock::now() < deadline) return false;
    // fetch_add returns the count before the add: with steps_past_time 32, the first 32 asks past
    // the deadline see 0 to 31 and return false, and the 33rd sees 32 and returns true.
    return steps_taken->fetch_add(1) >= steps_past_time;
  };
}

std::unique_ptr<SweepOperations> make_system_sweep_operations() {
  return make_system_sweep_operations(
      start_up_budget(std::chrono::milliseconds(sweep_milliseconds), sweep_steps_past_time));
}

std::unique_ptr<SweepOperations> make_system_sweep_operations(std::function<bool()> stop) {
  return std::make_unique<SystemSweepOperations>(std::move(stop));
}

bool is_run_over(const std::wstring& directory_name, const UnpackDirectoryName& name, SweepOperations& system) {
  // A stamp later than now is not taken as over.
  if (system.is_marked_in_use(directory_name) || name.time_stamp > system.now()) return false;
  const std::optional<std::uint64_t> started = system.running_process_start_time(name.process_id);
  // A process that started after the directory was named only reuses the id of its maker.
  return !started || *started > name.time_stamp;
}

std::vector<std::wstring> sweep_finished_runs(const std::wstring& directory, std::wstring_view own_name,
                                              SweepOperations& system, int removal_limit, std::uint64_t rotation) {
  std::vector<std::wstring> swept;
  std::vector<DirectoryEntry> entries;
  // Nothing listed, or a failed listing, returns before the modulo below, which would divide by
  // zero.
  if (!system.list_candidates(directory, entries) || entries.empty()) return swept;
  const std::function<bool()> out_of_time = [&system] { return system.out_of_time(); };
  // Example: with 5 entries and rotation 12, the walk visits indices 2, 3, 4, 0, 1.
  const std::size_t first = rotation % entries.size();
  for (std::size_t step = 0; step < entries.size(); ++step) {
    const DirectoryEntry& entry = entries[(first + step) % entries.size()];
    // The limit counts folders set out to remove, not folders actually gone.
    if (static_cast<int>(swept.size()) >= removal_limit || system.out_of_time()) break;
    // Plain files, reparse points and this run's own folder are passed over.
    if ((entry.attributes & attribute_directory) == 0 || (entry.attributes & attribute_reparse_point) != 0 ||
        entry.name == own_name) {
      continue;
    }
    const std::optional<UnpackDirectoryName> name = parse_unpack_directory_name(entry.name);
    if (!name) continue;
    const std::wstring path = directory + L"\\" + entry.name;
    const MadeFolder made = system.made_state(path);
    // not_recorded covers folders with no record and those whose identity no longer matches it.
    if (made == MadeFolder::not_recorded || !is_run_over(entry.name, *name, system)) continue;
    if (!system.is_owned_by_current_user(path)) continue;
    swept.push_back(entry.name);
    // A folder recorded only as about to be made may hold what someone else put at that name, so
    // only an empty one is removed.
    if (made == MadeFolder::made) {
      system.remove_tree(path, out_of_time);
    } else {
      system.remove_if_empty(path);
    }
  }
  return swept;
}

SweepPlace place_beside(const std::wstring& unpack_directory) {
  const std::size_t separator = unpack_directory.find_last_of(L'\\');
  // A bare name gives an empty place, which sweep_at_start ignores.
  if (separator == std::wstring::npos) return {};
  // With its backslash, so that a directory at the root of a drive stays the root.
  std::wstring directory = extended_length_path(full_path_name(unpack_directory.substr(0, separator + 1).c_str()));
  while (directory.ends_with(L'\\')) directory.pop_back();
  return {std::move(directory), unpack_directory.substr(separator + 1)};
}

std::vector<SweepPlace> places_swept_at_start() {
  SweptPlaces& swept = swept_places();
  const std::lock_guard lock(swept.mutex);
  // Returns a copy, so the caller reads it without holding the lock.
  return swept.places;
}

void sweep_at_start(const SweepPlace& place, const std::function<bool()>& stop) {
  if (place.directory.empty()) return;
  {
    SweptPlaces& swept = swept_places();
    const std::lock_guard lock(swept.mutex);
    bool known = false;
    // Places are matched by directory only: a second place in the same folder keeps the first
    // own_name.
    for (const SweepPlace& noted : swept.places) known = known || noted.directory == place.directory;
    if (!known) swept.places.push_back(place);
  }
  // Each call gets a fresh budget of its own.
  std::function<bool()> budget = start_up_budget(std::chrono::milliseconds(sweep_milliseconds), sweep_steps_past_time);
  if (stop) budget = [budget = std::move(budget), stop] { return stop() || budget(); };
  const std::unique_ptr<SweepOperations> system = make_system_sweep_operations(std::move(budget));
  // One rotation serves both passes, the folder listing and the records.
  const std::uint64_t rotation = sweep_rotation();
  (void)sweep_finished_runs(place.directory, place.own_name, *system, sweep_removal_limit, rotation);
  (void)drop_stale_records(system_record_operations(), record_check_limit, rotation,
                           [&system] { return system->out_of_time(); });
}

void mark_in_use(const std::wstring& unpack_directory) {
  const std::size_t separator = unpack_directory.find_last_of(L'\\');
  // A path with no backslash is neither recorded nor marked.
  if (separator == std::wstring::npos) return;
  // Writes the folder's real identity under the same value name as the about-to-be-made record
  // written before its creation, replacing it.
  record_made_folder(extended_length_path(full_path_name(unpack_directory.c_str())));
  // Named after the folder's last component, which is the name is_marked_in_use is asked with
  // during a sweep.
  in_use_mark() = create_inheritable_named_event(in_use_mark_name(unpack_directory.substr(separator + 1)).c_str());
}

void sweep_beside(const std::wstring& unpack_directory) { sweep_at_start(place_beside(unpack_directory)); }

void mark_and_sweep(const std::wstring& unpack_directory) {
  mark_in_use(unpack_directory);
  sweep_beside(unpack_directory);
}

}  // namespace osvari
