// The frames a frame table lists, decoded ahead on threads of their own, each into a buffer of
// its own, and taken by one reader in order. Frames are checked against the table as they are
// decoded: their compressed and decoded sizes, the content size they declare and the checksum
// they end with.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include <zstd.h>

#include "payload/frame_table.h"

namespace osvari {

// Frames decoded at once at most: enough for every core of most machines, few enough that the
// buffers they fill stay small beside a large application.
inline constexpr std::size_t max_frame_decoding_threads = 8;

// As many threads as this machine runs at once, within max_frame_decoding_threads.
std::size_t frame_decoding_thread_count();

// One frame of `table` decoded into `destination` (its decoded size) with `decoder`: false
// when it does not match its record or does not decode.
bool decode_listed_frame(const FrameTable& table, std::size_t index, const unsigned char* frames_start,
                         unsigned char* destination, ZSTD_DCtx* decoder);

class FrameDecoders {
 public:
  FrameDecoders() = default;
  ~FrameDecoders() { finish(); }
  FrameDecoders(const FrameDecoders&) = delete;
  FrameDecoders& operator=(const FrameDecoders&) = delete;

  // Starts `thread_count` threads over the frames of `table`, whose compressed bytes begin at
  // `frames_start`. False when memory or threads run out; nothing runs then.
  bool start(const FrameTable& table, const unsigned char* frames_start, std::size_t thread_count);

  // Waits for the next frame in order and returns its decoded bytes, which stay until the next
  // take(); empty when it failed to decode, when every frame was taken, or after a stop.
  std::span<const unsigned char> take();

  // Any thread: no frame starts decoding any more and take() returns empty; returns once no
  // thread is decoding.
  void stop();

  // Stops, joins the threads and frees the buffers.
  void finish();

  // Frames taken since start().
  [[nodiscard]] std::size_t frames_taken() const { return next_taken_; }

 private:
  enum class SlotState { waiting, decoded, failed };
  struct Slot {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t frame = 0;
    SlotState state = SlotState::waiting;
  };

  void decode_frames(ZSTD_DCtx* decoder);

  const FrameTable* table_ = nullptr;
  const unsigned char* frames_start_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::vector<ZSTD_DCtx*> decoders_;
  std::size_t next_to_decode_ = 0;
  std::size_t next_taken_ = 0;  // frames below it were taken; the one before it is being read
  std::size_t decoding_ = 0;
  bool stop_ = false;
};

}  // namespace osvari
