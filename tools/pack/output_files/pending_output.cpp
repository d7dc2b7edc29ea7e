/*
 * Writes an output file under a temporary name beside its target and puts it in place only on
 * commit. The constructor holds the target's folder, then creates the first free temporary name in
 * it. write and allow_execution act on that open file. commit hands the file to the folder to be
 * renamed onto the target, replacing any file already there. A file still held at destruction is
 * discarded under its temporary name.
 */
#include "tools/pack/output_files/pending_output.h"

#include <string>

#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/pack_error.h"

namespace osvari::pack {
namespace {

// Caps the numbered names tried; once all are taken, construction fails.
constexpr int temporary_name_attempts = 100;

// "<target>.osvari-pack-partial", then "-2", "-3", ... while something else has the name: what
// is there may be another's file or a link, and is neither written nor removed.
std::filesystem::path temporary_name(const std::filesystem::path& target, int attempt) {
  std::filesystem::path name = target.filename();
  name += ".osvari-pack-partial";
  if (attempt > 1) {
    name += "-";
    name += std::to_string(attempt);
  }
  return name;
}

std::unique_ptr<HeldFolder> folder_of(const std::filesystem::path& target) {
  // A bare target such as "out.bin" has no parent path, so the current folder "." is held.
  FolderStep held = hold_folder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
  if (!held.folder) fail_bad_input("cannot create " + display_path(target) + ": " + held.problem);
  return std::move(held.folder);
}

}  // namespace

PendingOutput::PendingOutput(std::filesystem::path target) : PendingOutput(target, folder_of(target)) {}

PendingOutput::PendingOutput(std::filesystem::path target, std::unique_ptr<HeldFolder> folder)
    : target_(std::move(target)), folder_(std::move(folder)) {
  const std::string what_fails = "cannot create " + display_path(target_);
  for (int attempt = 1; attempt <= temporary_name_attempts; ++attempt) {
    const std::filesystem::path name = temporary_name(target_, attempt);
    FileStep step = folder_->create_file(name);
    if (step.outcome == StepOutcome::done) {
      file_ = std::move(step.file);
      // Only the filename of temporary_ is used later, so an empty parent path is harmless.
      temporary_ = target_.parent_path() / name;
      return;
    }
    // Only an existing name moves on to the next attempt; any other failure stops at once.
    if (step.outcome != StepOutcome::exists) fail_bad_input(what_fails + ": " + step.problem);
  }
  fail_bad_input(what_fails + ": every temporary name beside it is taken");
}

PendingOutput::~PendingOutput() {
  if (file_) folder_->discard(std::move(file_), temporary_.filename());
}

void PendingOutput::fail_writing(const std::string& problem) {
  fail_bad_input("cannot write " + display_path(target_) + ": " + problem);
}

void PendingOutput::write(std::string_view bytes) {
  std::string problem;
  if (!file_) fail_writing("the file is closed");
  if (!file_->write(bytes, problem)) fail_writing(problem);
}

void PendingOutput::allow_execution() {
  // Unlike write, this does nothing when the file is closed.
  if (file_) file_->allow_execution();
}

void PendingOutput::commit() {
  if (!file_) fail_writing("the file is closed");
  const PlaceStep step =
      folder_->put_in_place(std::move(file_), temporary_.filename(), target_.filename(), ExistingName::replace);
  if (step.outcome != StepOutcome::done) fail_writing(step.problem);
}

}  // namespace osvari::pack
