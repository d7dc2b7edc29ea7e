#include "tools/pack/attached_data/frame_cutter.h"

#include <algorithm>

namespace osvari::pack {

FrameCutter::FrameCutter(std::uint32_t target, FrameReady ready) : target_(target), ready_(std::move(ready)) {
  frame_.reserve(target_);
}

void FrameCutter::entry_header(std::string_view header) {
  // A cut here costs a frame a little of its target but spares a reader a header in two frames.
  if (!frame_.empty() && frame_.size() * 4 >= std::uint64_t{target_} * 3) cut();
  if (first_entry_ == no_entry_header) first_entry_ = static_cast<std::uint32_t>(frame_.size());
  frame_.append(header);
}

void FrameCutter::contents(std::string_view bytes) {
  while (!bytes.empty()) {
    if (frame_.size() >= target_) cut();
    const std::size_t taken = std::min<std::size_t>(target_ - frame_.size(), bytes.size());
    frame_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
}

void FrameCutter::finish() {
  if (!frame_.empty()) cut();
}

void FrameCutter::cut() {
  std::string full;
  full.reserve(target_);
  full.swap(frame_);
  ready_(std::move(full), first_entry_);
  first_entry_ = no_entry_header;
}

}  // namespace osvari::pack
