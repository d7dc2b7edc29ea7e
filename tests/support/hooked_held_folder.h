// A held folder of the packing tool that runs a test's hook before each step it takes, and
// before each step of the folders and files opened through it: a scripted neighbour acts between
// any two steps of an extraction.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tools/pack/output_files/held_folder.h"

namespace osvari::testing {

using StepHook = std::function<void()>;

// Wraps a packing-tool file so that write and allow_execution each run the hook first. identity
// passes straight through without running it.
class HookedHeldFile final : public pack::HeldFile {
 public:
  HookedHeldFile(std::unique_ptr<pack::HeldFile> inner, StepHook hook)
      : inner_(std::move(inner)), hook_(std::move(hook)) {}
  bool write(std::string_view bytes, std::string& problem) override {
    hook_();
    return inner_->write(bytes, problem);
  }
  void allow_execution() override {
    hook_();
    inner_->allow_execution();
  }
  std::optional<pack::EntryIdentity> identity() const override { return inner_->identity(); }
  // Hands the wrapped file back and leaves this wrapper empty, so the inner folder receives the
  // very object it created rather than the wrapper.
  std::unique_ptr<pack::HeldFile> release() { return std::move(inner_); }

 private:
  std::unique_ptr<pack::HeldFile> inner_;
  StepHook hook_;
};

// Each step that can change the disk runs the hook before delegating. Each folder or file a step
// returns is wrapped with the same hook, so the script stays active at any depth of nesting.
class HookedHeldFolder final : public pack::HeldFolder {
 public:
  HookedHeldFolder(std::unique_ptr<pack::HeldFolder> inner, StepHook hook)
      : inner_(std::move(inner)), hook_(std::move(hook)) {}

  std::optional<pack::EntryIdentity> identity() const override { return inner_->identity(); }
  // The hook runs before the inner folder is asked, so the neighbour's action lands between the
  // previous step and this one.
  pack::FolderStep open_folder(const std::filesystem::path& name) override {
    hook_();
    return wrapped(inner_->open_folder(name));
  }
  pack::FolderStep make_folder(const std::filesystem::path& name) override {
    hook_();
    return wrapped(inner_->make_folder(name));
  }
  pack::FileStep create_file(const std::filesystem::path& name) override {
    hook_();
    pack::FileStep step = inner_->create_file(name);
    // A failed step carries no file, and then nothing is wrapped.
    if (step.file) step.file = std::make_unique<HookedHeldFile>(std::move(step.file), hook_);
    return step;
  }
  pack::PlaceStep put_in_place(std::unique_ptr<pack::HeldFile> file, const std::filesystem::path& temporary_name,
                               const std::filesystem::path& name, pack::ExistingName existing) override {
    hook_();
    // The file must be one that this folder's create_file returned: it is cast back to the wrapper
    // so that the inner folder gets its own file.
    return inner_->put_in_place(static_cast<HookedHeldFile&>(*file).release(), temporary_name, name, existing);
  }
  void discard(std::unique_ptr<pack::HeldFile> file, const std::filesystem::path& temporary_name) override {
    // The same unwrapping as put_in_place, but no hook runs before a discard.
    inner_->discard(static_cast<HookedHeldFile&>(*file).release(), temporary_name);
  }
  bool remove_if_same(const std::filesystem::path& name, const pack::EntryIdentity& identity) override {
    hook_();
    return inner_->remove_if_same(name, identity);
  }

 private:
  // The hook is copied into the new wrapper, so a folder and every folder opened below it run the
  // same script.
  pack::FolderStep wrapped(pack::FolderStep step) {
    if (step.folder) step.folder = std::make_unique<HookedHeldFolder>(std::move(step.folder), hook_);
    return step;
  }

  std::unique_ptr<pack::HeldFolder> inner_;
  StepHook hook_;
};

}  // namespace osvari::testing
