// Cuts the decoded entry stream into the independent frames of a frame table: at an entry
// boundary once a frame holds three quarters of its target, else inside a file's contents at
// exactly the target, so a large file spans as many frames as its size needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "payload/frame_table.h"

namespace osvari::pack {

class FrameCutter {
 public:
  // Hears of each frame's decoded bytes, in order, and where in them the first entry header
  // that begins there starts (no_entry_header when none does).
  using FrameReady = std::function<void(std::string decoded, std::uint32_t first_entry)>;

  FrameCutter(std::uint32_t target, FrameReady ready);

  // An entry's name, zero unit and size, or the terminator: never cut.
  void entry_header(std::string_view header);
  void contents(std::string_view bytes);
  // Hands over the last frame.
  void finish();

 private:
  void cut();

  std::uint32_t target_;
  FrameReady ready_;
  std::string frame_;
  std::uint32_t first_entry_ = no_entry_header;
};

}  // namespace osvari::pack
