/*
 * Compresses frames on worker threads that share one mutex-guarded queue. submit files a job with
 * the next slot in compressed_, and a worker compresses it with its own context and fills that
 * slot. finish waits until no frame is in flight. The first worker failure is kept and rethrown to
 * the next submit or finish.
 */
#include "tools/pack/attached_data/frame_compression_queue.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace osvari::pack {
namespace {

using CompressionContext = std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)>;

void check(std::size_t result, const char* what) {
  if (ZSTD_isError(result)) throw CompressionError(std::string(what) + ": " + ZSTD_getErrorName(result));
}

// Every context gets the same level and flags, so a frame's bytes do not depend on which thread
// compressed it. A rejected parameter throws through check.
CompressionContext independent_frame_context(const CompressionOptions& options) {
  CompressionContext context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) throw CompressionError("out of memory for the compressor");
  ZSTD_CCtx* c = context.get();
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, options.level), "compression level");
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1), "content size flag");
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, options.checksum ? 1 : 0), "checksum flag");
  check(ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0), "dictionary id flag");
  return context;
}

// One call with the whole input: libzstd knows its size, writes it in the header and sizes the
// window to it.
std::string compress_with(ZSTD_CCtx* context, std::string_view decoded) {
  // ZSTD_compressBound is the largest output this input can need, so one ZSTD_compress2 call
  // always has room; the string is then cut to the real size.
  std::string compressed(ZSTD_compressBound(decoded.size()), '\0');
  const std::size_t size = ZSTD_compress2(context, compressed.data(), compressed.size(), decoded.data(), decoded.size());
  check(size, "compression failed");
  compressed.resize(size);
  return compressed;
}

}  // namespace

std::string compress_independent_frame(std::string_view decoded, const CompressionOptions& options) {
  return compress_with(independent_frame_context(options).get(), decoded);
}

// A thread count below 1 counts as 1; 4 threads allow 8 frames waiting or in work.
FrameCompressionQueue::FrameCompressionQueue(const CompressionOptions& options)
    : options_(options), most_in_flight_(2 * static_cast<std::size_t>(std::max(options.threads, 1))) {
  // The level and flags are checked here, once, before any thread starts.
  independent_frame_context(options_);
  for (int thread = 0; thread < std::max(options.threads, 1); ++thread) threads_.emplace_back([this] { work(); });
}

// Workers drain the jobs left before returning. threads_, the last member, is destroyed first, so
// the jthreads are joined before the mutex and conditions go.
FrameCompressionQueue::~FrameCompressionQueue() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
}

void FrameCompressionQueue::rethrow_failure() {
  if (failure_) std::rethrow_exception(failure_);
}

void FrameCompressionQueue::submit(std::string decoded) {
  std::unique_lock lock(mutex_);
  room_or_done_.wait(lock, [this] { return in_flight_ < most_in_flight_ || failure_; });
  rethrow_failure();
  // The slot index and the slot are taken under the same lock, so results land in submission order
  // whichever thread finishes first.
  waiting_.push_back({compressed_.size(), std::move(decoded)});
  compressed_.emplace_back();
  ++in_flight_;
  work_ready_.notify_one();
}

std::vector<std::string> FrameCompressionQueue::finish() {
  std::unique_lock lock(mutex_);
  room_or_done_.wait(lock, [this] { return in_flight_ == 0 || failure_; });
  rethrow_failure();
  return std::move(compressed_);
}

void FrameCompressionQueue::work() {
  try {
    const CompressionContext context = independent_frame_context(options_);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [this] { return !waiting_.empty() || closing_; });
        if (waiting_.empty()) return;
        job = std::move(waiting_.front());
        waiting_.pop_front();
      }
      std::string compressed = compress_with(context.get(), job.decoded);
      job.decoded = std::string();
      {
        std::lock_guard lock(mutex_);
        compressed_[job.index] = std::move(compressed);
        --in_flight_;
      }
      room_or_done_.notify_all();
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      // Only the first failure is kept. Notifying room_or_done_ wakes a blocked submit or finish
      // so that it can rethrow it.
      if (!failure_) failure_ = std::current_exception();
    }
    room_or_done_.notify_all();
  }
}

}  // namespace osvari::pack
