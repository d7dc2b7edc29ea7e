#include "tools/pack/output_files/extraction_folder.h"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/pack_error.h"

namespace osvari::pack {
namespace {

namespace fs = std::filesystem;

std::vector<std::u16string> split_entry_name(std::u16string_view name) {
  std::vector<std::u16string> components(1);
  for (char16_t unit : name) {
    if (unit == u'\\' || unit == u'/') {
      components.emplace_back();
    } else {
      components.back().push_back(unit);
    }
  }
  return components;
}

std::string joined(const fs::path& directory, const std::vector<std::u16string>& components, std::size_t count) {
  std::string text = display_path(directory);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back('/');
    text.append(utf16_to_utf8(components[i]));
  }
  return text;
}

// Where a file is written until it is complete. A name that is taken (a left-over, a link
// someone planted) is passed over, never opened or removed.
fs::path temporary_name(std::uint32_t attempt) { return ".osvari-extract-" + std::to_string(attempt) + ".partial"; }
constexpr std::uint32_t temporary_name_attempts = 100;

std::string with_reason(const std::string& what, const std::string& problem) {
  return problem.empty() ? what : what + ": " + problem;
}

// Something this extraction made, to be removed again unless it completes.
struct MadeEntry {
  std::vector<fs::path> way;  // the folders from the extraction folder to it
  fs::path name;
  EntryIdentity identity;
};

// A folder made on the way to the extraction folder itself.
struct MadeOuterFolder {
  fs::path parent;
  fs::path name;
  EntryIdentity identity;
};

}  // namespace

struct ExtractionFolder::State {
  fs::path root_path;
  std::unique_ptr<HeldFolder> root;
  ExistingName existing = ExistingName::refuse;
  // The folders on the way to the current entry, outermost first, each held while its file is made.
  std::vector<std::unique_ptr<HeldFolder>> way;
  std::vector<fs::path> way_names;
  std::unique_ptr<HeldFile> file;
  fs::path temporary;
  fs::path target;
  std::string target_text;
  std::uint32_t next_temporary = 0;
  // Each in the order it was made, outermost first.
  std::vector<MadeOuterFolder> made_outer_folders;
  std::vector<MadeEntry> made;
  bool complete = false;

  HeldFolder& folder() { return way.empty() ? *root : *way.back(); }
  void abandon_file() {
    if (file) folder().discard(std::move(file), temporary);
  }
  void record(const fs::path& name, const std::optional<EntryIdentity>& identity) {
    // What cannot be told from a stranger is left, never removed.
    if (identity) made.push_back({way_names, name, *identity});
  }

  // The folders are walked again from the extraction folder, links never entered; a folder on
  // the way that has gone or changed leaves what lies below it.
  void remove_made() {
    abandon_file();
    way.clear();
    for (auto entry = made.rbegin(); entry != made.rend(); ++entry) {
      std::vector<std::unique_ptr<HeldFolder>> held;
      bool reached = true;
      for (const fs::path& component : entry->way) {
        FolderStep step = (held.empty() ? *root : *held.back()).open_folder(component);
        if (step.outcome != StepOutcome::done) {
          reached = false;
          break;
        }
        held.push_back(std::move(step.folder));
      }
      if (reached) (held.empty() ? *root : *held.back()).remove_if_same(entry->name, entry->identity);
    }
    root.reset();
    for (auto folder = made_outer_folders.rbegin(); folder != made_outer_folders.rend(); ++folder) {
      FolderStep parent = hold_folder(folder->parent);
      if (parent.folder) parent.folder->remove_if_same(folder->name, folder->identity);
    }
  }
};

namespace {

// Makes the folders missing on the way to `directory` and `directory` itself, recording each.
void make_outer_folders(const fs::path& directory, std::vector<MadeOuterFolder>& made) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path at = directory; !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (!fs::create_directory(*at, error)) {
      if (error) fail_bad_input("cannot create " + display_path(directory) + ": " + error.message());
      continue;  // made by someone else meanwhile: not ours
    }
    FolderStep held = hold_folder(*at);
    if (!held.folder) continue;
    if (const auto identity = held.folder->identity()) {
      made.push_back({at->has_parent_path() ? at->parent_path() : fs::path("."), at->filename(), *identity});
    }
  }
}

}  // namespace

ExtractionFolder::ExtractionFolder(const fs::path& directory, ExistingName existing)
    : state_(std::make_unique<State>()) {
  state_->root_path = directory;
  state_->existing = existing;
  try {
    make_outer_folders(directory, state_->made_outer_folders);
    FolderStep held = hold_folder(directory);
    if (!held.folder) fail_bad_input("cannot open " + display_path(directory) + ": " + held.problem);
    state_->root = std::move(held.folder);
  } catch (...) {
    state_->remove_made();
    throw;
  }
}

ExtractionFolder::ExtractionFolder(const fs::path& directory, std::unique_ptr<HeldFolder> root, ExistingName existing)
    : state_(std::make_unique<State>()) {
  state_->root_path = directory;
  state_->root = std::move(root);
  state_->existing = existing;
}

ExtractionFolder::~ExtractionFolder() {
  if (state_->complete) {
    state_->abandon_file();
  } else {
    state_->remove_made();
  }
}

void ExtractionFolder::complete() { state_->complete = true; }

void ExtractionFolder::begin(std::u16string_view name) {
  const std::vector<std::u16string> components = split_entry_name(name);
  state_->abandon_file();
  state_->way.clear();
  state_->way_names.clear();
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    HeldFolder& parent = state_->folder();
    const fs::path component = component_name(components[i]);
    FolderStep step = parent.open_folder(component);
    if (step.outcome == StepOutcome::missing) {
      step = parent.make_folder(component);
      if (step.outcome == StepOutcome::done) state_->record(component, step.folder->identity());
      // Made by someone else since: what is there now is opened as itself, like any other.
      if (step.outcome == StepOutcome::exists) step = parent.open_folder(component);
    }
    const std::string path = joined(state_->root_path, components, i + 1);
    switch (step.outcome) {
      case StepOutcome::done:
        state_->way.push_back(std::move(step.folder));
        state_->way_names.push_back(component);
        continue;
      case StepOutcome::link:
        fail_bad_input("refusing to write through " + path + ": it is a link, which could lead outside the folder");
      case StepOutcome::not_a_folder:
        fail_bad_input("cannot create a folder where the file " + path + " is");
      case StepOutcome::missing:
      case StepOutcome::exists:
      case StepOutcome::failed:
        break;
    }
    fail_bad_input(with_reason("cannot create " + path, step.problem));
  }
  state_->target = component_name(components.back());
  state_->target_text = joined(state_->root_path, components, components.size());
  for (std::uint32_t attempt = 0; attempt < temporary_name_attempts; ++attempt) {
    state_->temporary = temporary_name(state_->next_temporary++);
    FileStep step = state_->folder().create_file(state_->temporary);
    if (step.outcome == StepOutcome::done) {
      state_->file = std::move(step.file);
      return;
    }
    if (step.outcome != StepOutcome::exists) {
      fail_bad_input(with_reason("cannot create a file beside " + state_->target_text, step.problem));
    }
  }
  fail_bad_input("cannot create a file beside " + state_->target_text + ": every temporary name is taken");
}

void ExtractionFolder::write(std::string_view bytes) {
  std::string problem;
  if (!state_->file->write(bytes, problem)) {
    state_->abandon_file();
    fail_bad_input(with_reason("cannot write " + state_->target_text, problem));
  }
}

void ExtractionFolder::finish() {
  const std::optional<EntryIdentity> identity = state_->file->identity();
  const PlaceStep step =
      state_->folder().put_in_place(std::move(state_->file), state_->temporary, state_->target, state_->existing);
  switch (step.outcome) {
    case StepOutcome::done:
      if (!step.replaced) state_->record(state_->target, identity);
      return;
    case StepOutcome::exists:
      fail_bad_input(state_->target_text + " already exists; not overwritten (-f or --force replaces it)");
    default:
      fail_bad_input(with_reason("cannot write " + state_->target_text, step.problem));
  }
}

}  // namespace osvari::pack
