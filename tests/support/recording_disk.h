// A file system for unpacking tests that keeps every file's contents in memory by its name
// below recording_folder, and counts how often each was created.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "payload/unpack_writer.h"

namespace osvari::testing {

// Where a recording disk takes the unpack directory to be.
inline constexpr std::wstring_view recording_folder = L"C:\\recorded";

// Every file's contents by name, whichever writer wrote them.
class RecordingDisk {
 public:
  class Writer final : public UnpackTargets {
   public:
    explicit Writer(RecordingDisk& disk) : disk_(disk) {}
    void make_parent_directory(const wchar_t*) override {}
    bool create(const wchar_t* target_path) override {
      name_ = std::wstring(target_path).substr(recording_folder.size() + 1);
      const std::lock_guard lock(disk_.mutex_);
      disk_.files_[name_].clear();
      ++disk_.creations_[name_];
      return true;
    }
    bool write(const unsigned char* data, std::uint32_t length) override {
      const std::lock_guard lock(disk_.mutex_);
      disk_.files_[name_].append(reinterpret_cast<const char*>(data), length);
      return true;
    }
    std::uint32_t error_code() override { return 0; }
    void close() override {}

   private:
    RecordingDisk& disk_;
    std::wstring name_;
  };

  explicit RecordingDisk(std::size_t writers) {
    for (std::size_t i = 0; i < writers; ++i) writers_.push_back(std::make_unique<Writer>(*this));
    for (const auto& writer : writers_) pointers_.push_back(writer.get());
  }
  std::span<UnpackTargets* const> writers() { return pointers_; }
  [[nodiscard]] const std::map<std::wstring, std::string>& files() const { return files_; }
  [[nodiscard]] const std::map<std::wstring, int>& creations() const { return creations_; }

 private:
  std::mutex mutex_;
  std::map<std::wstring, std::string> files_;
  std::map<std::wstring, int> creations_;
  std::vector<std::unique_ptr<Writer>> writers_;
  std::vector<UnpackTargets*> pointers_;
};

}  // namespace osvari::testing
