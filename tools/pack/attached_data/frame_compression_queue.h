// Compresses independent frames on several threads, each with its own libzstd context, with at
// most two frames per thread waiting or in work, and gives them back in the order handed in.
// Every frame is compressed alone with the same parameters, so the bytes do not depend on the
// number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/pack/attached_data/attached_data_format.h"

namespace osvari::pack {

// One frame in one call: its content size in the header, no dictionary id, the content checksum
// as `options` say, the window no larger than the content needs. Throws CompressionError.
std::string compress_independent_frame(std::string_view decoded, const CompressionOptions& options);

class FrameCompressionQueue {
 public:
  explicit FrameCompressionQueue(const CompressionOptions& options);
  ~FrameCompressionQueue();
  FrameCompressionQueue(const FrameCompressionQueue&) = delete;
  FrameCompressionQueue& operator=(const FrameCompressionQueue&) = delete;

  // Waits while the queue is full. Rethrows a thread's failure.
  void submit(std::string decoded);
  // Waits for every frame; they come back in the order submitted. Rethrows a thread's failure.
  std::vector<std::string> finish();

 private:
  struct Job {
    std::size_t index = 0;
    std::string decoded;
  };

  void work();
  void rethrow_failure();  // with the lock held

  CompressionOptions options_;
  std::size_t most_in_flight_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable room_or_done_;
  std::deque<Job> waiting_;
  std::vector<std::string> compressed_;
  std::size_t in_flight_ = 0;
  bool closing_ = false;
  std::exception_ptr failure_;
  std::vector<std::jthread> threads_;
};

}  // namespace osvari::pack
