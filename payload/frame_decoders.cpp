#include "payload/frame_decoders.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "base/little_endian.h"

namespace osvari {
namespace {

constexpr std::uint64_t zstd_frame_magic = 0xFD2FB528;

}  // namespace

std::size_t frame_decoding_thread_count() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, max_frame_decoding_threads);
}

bool decode_listed_frame(const FrameTable& table, std::size_t index, const unsigned char* frames_start,
                         unsigned char* destination, ZSTD_DCtx* decoder) {
  const FrameRecord& record = table.frames[index];
  const unsigned char* frame = frames_start + record.compressed_offset;
  // Exactly one frame, declaring the size the table gives, so that nothing decodes past it.
  if (ZSTD_findFrameCompressedSize(frame, record.compressed_size) != record.compressed_size) return false;
  if (little_endian_value(frame, 4) != zstd_frame_magic ||
      ZSTD_getFrameContentSize(frame, record.compressed_size) != record.decoded_size) {
    return false;
  }
  // Bit 2 of the frame header descriptor: the frame ends with a content checksum.
  if (table.checksummed && ((frame[4] & 0x04) == 0 ||
                            little_endian_value(frame + record.compressed_size - 4, 4) != record.checksum)) {
    return false;
  }
  // libzstd verifies the frame's checksum against the decoded bytes where the frame has one.
  const std::size_t decoded =
      ZSTD_decompressDCtx(decoder, destination, record.decoded_size, frame, record.compressed_size);
  return !ZSTD_isError(decoded) && decoded == record.decoded_size;
}

bool FrameDecoders::start(const FrameTable& table, const unsigned char* frames_start, std::size_t thread_count) {
  finish();
  table_ = &table;
  frames_start_ = frames_start;
  next_to_decode_ = 0;
  next_taken_ = 0;
  stop_ = false;
  const std::size_t frames = table.frames.size();
  thread_count = std::clamp<std::size_t>(thread_count, 1, frames);
  // Each thread may hold a frame while the reader reads one and the next waits for it.
  const std::size_t slot_count = std::min(frames, thread_count + 2);
  std::uint32_t largest = 0;
  for (const FrameRecord& frame : table.frames) largest = std::max(largest, frame.decoded_size);
  try {
    slots_.resize(slot_count);
    for (Slot& slot : slots_) slot.bytes.reset(new unsigned char[largest]);
    for (std::size_t i = 0; i < thread_count; ++i) {
      ZSTD_DCtx* decoder = ZSTD_createDCtx();
      if (decoder == nullptr) throw std::bad_alloc();
      decoders_.push_back(decoder);
    }
    for (ZSTD_DCtx* decoder : decoders_) threads_.emplace_back([this, decoder] { decode_frames(decoder); });
  } catch (const std::bad_alloc&) {
    finish();
    return false;
  } catch (const std::system_error&) {
    finish();
    return false;
  }
  return true;
}

void FrameDecoders::decode_frames(ZSTD_DCtx* decoder) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_ || next_to_decode_ == table_->frames.size()) return;
    const std::size_t frame = next_to_decode_++;
    // The frame's slot is free when it was never used, or once the frame that held it before
    // was taken and left for the one after it.
    changed_.wait(lock, [&] { return stop_ || frame < slots_.size() || frame + 1 < next_taken_ + slots_.size(); });
    if (stop_) return;
    Slot& slot = slots_[frame % slots_.size()];
    ++decoding_;
    lock.unlock();
    const bool decoded = decode_listed_frame(*table_, frame, frames_start_, slot.bytes.get(), decoder);
    lock.lock();
    --decoding_;
    slot.frame = frame;
    slot.state = decoded ? SlotState::decoded : SlotState::failed;
    changed_.notify_all();
  }
}

std::span<const unsigned char> FrameDecoders::take() {
  std::unique_lock lock(mutex_);
  if (table_ == nullptr || next_taken_ == table_->frames.size()) return {};
  const std::size_t frame = next_taken_;
  Slot& slot = slots_[frame % slots_.size()];
  changed_.wait(lock, [&] { return stop_ || (slot.frame == frame && slot.state != SlotState::waiting); });
  if (stop_ || slot.state == SlotState::failed) return {};
  ++next_taken_;
  // The slot of the frame read before this one is free for a frame further on.
  changed_.notify_all();
  return {slot.bytes.get(), table_->frames[frame].decoded_size};
}

void FrameDecoders::stop() {
  std::unique_lock lock(mutex_);
  stop_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return decoding_ == 0; });
}

void FrameDecoders::finish() {
  if (!threads_.empty()) {
    stop();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  for (ZSTD_DCtx* decoder : decoders_) ZSTD_freeDCtx(decoder);
  decoders_.clear();
  slots_.clear();
  table_ = nullptr;
}

}  // namespace osvari
