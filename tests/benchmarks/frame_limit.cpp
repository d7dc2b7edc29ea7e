#include "tests/benchmarks/frame_limit.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "payload/attached_data_layout.h"
#include "payload/frame_table.h"
#include "platform/win32.h"
#include "tests/benchmarks/plain_baselines.h"

namespace osvari::benchmark {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "plain frame decoding: %s\n", what);
  std::exit(1);
}

}  // namespace

struct PlainFrameUnpacker::Frames {
  FrameTable table;
  const char* first = nullptr;  // the first frame's compressed bytes
  std::uint64_t decoded_bytes = 0;
};

namespace {

using Frames = PlainFrameUnpacker::Frames;

void decode_frame(const Frames& frames, std::size_t index, char* destination, ZSTD_DCtx* context) {
  const FrameRecord& record = frames.table.frames[index];
  const std::size_t decoded = ZSTD_decompressDCtx(context, destination, record.decoded_size,
                                                  frames.first + record.compressed_offset, record.compressed_size);
  if (ZSTD_isError(decoded) || decoded != record.decoded_size) fail("a frame does not decode");
}

// Hands every frame index to `decode` on `threads` threads, each taking the next frame no other
// has taken, with a decoding context of its own.
using DecodeFrame = std::function<void(std::size_t index, ZSTD_DCtx* context)>;
void on_threads(const Frames& frames, unsigned threads, const DecodeFrame& decode) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      ZSTD_DCtx* context = ZSTD_createDCtx();
      for (std::size_t i = next++; i < frames.table.frames.size(); i = next++) decode(i, context);
      ZSTD_freeDCtx(context);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

// How far from its start the decoded stream is complete, frame by frame as they are decoded in
// any order.
class DecodedPrefix {
 public:
  explicit DecodedPrefix(const FrameTable& table) : table_(table), done_(table.frames.size(), false) {}

  void frame_done(std::size_t index) {
    {
      const std::lock_guard lock(mutex_);
      done_[index] = true;
      while (next_ < done_.size() && done_[next_]) {
        bytes_ = table_.frames[next_].stream_offset + table_.frames[next_].decoded_size;
        ++next_;
      }
    }
    changed_.notify_all();
  }

  // Waits until the stream's first `bytes` bytes are decoded; returns how many are.
  std::uint64_t wait_for(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return bytes_ >= bytes; });
    return bytes_;
  }

 private:
  const FrameTable& table_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> done_;
  std::size_t next_ = 0;
  std::uint64_t bytes_ = 0;
};

struct FileJob {
  std::wstring path;
  std::uint64_t offset = 0;  // of its contents in the decoded stream
  std::uint64_t size = 0;
};

// Files handed from the thread that reads the headers to the writers, in order.
class FileJobs {
 public:
  void add(FileJob job) {
    {
      const std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_one();
  }
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // False once closed and empty.
  bool take(FileJob& job) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return false;
    job = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FileJob> jobs_;
  bool closed_ = false;
};

// Creates the file and writes its contents as far as they are decoded, then on as more are.
void write_file(const FileJob& job, const char* decoded, DecodedPrefix& prefix) {
  constexpr std::uint64_t most_per_write = 1 << 20;
  HANDLE file = CreateFileW(job.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create a file");
  const std::uint64_t end = job.offset + job.size;
  for (std::uint64_t at = job.offset; at < end;) {
    const std::uint64_t ready = std::min(end, prefix.wait_for(at + 1));
    while (at < ready) {
      const auto count = static_cast<DWORD>(std::min(ready - at, most_per_write));
      DWORD written = 0;
      if (!WriteFile(file, decoded + at, count, &written, nullptr) || written != count) fail("write error");
      at += count;
    }
  }
  CloseHandle(file);
}

// Reads the entry headers in order, each once the frame that holds it is decoded (the packing
// tool never cuts a header, so the frame with its first byte holds all of it), makes the
// folders and hands each file to the writers. Returns the files.
std::size_t read_headers(const char* decoded, std::uint64_t decoded_bytes, DecodedPrefix& prefix,
                         const std::wstring& directory, FileJobs& jobs) {
  std::set<std::wstring> made;
  make_directories(directory, made);
  std::size_t files = 0;
  for (std::uint64_t at = 0;;) {
    if (at >= decoded_bytes) fail("the entries have no terminator");
    prefix.wait_for(at + 1);
    std::wstring name;
    for (char16_t unit = 0;; at += sizeof unit) {
      std::memcpy(&unit, decoded + at, sizeof unit);
      if (unit == 0) break;
      name.push_back(static_cast<wchar_t>(unit));
    }
    at += sizeof(char16_t);
    if (name.empty()) return files;
    std::uint64_t size = 0;
    std::memcpy(&size, decoded + at, sizeof size);
    at += sizeof size;
    FileJob job{directory + L"\\" + name, at, size};
    make_directories(job.path.substr(0, job.path.find_last_of(L'\\')), made);
    jobs.add(std::move(job));
    at += size;
    ++files;
  }
}

}  // namespace

unsigned core_count() { return std::max(1u, std::thread::hardware_concurrency()); }

PlainFrameUnpacker::PlainFrameUnpacker(std::string_view attached_data) : frames_(std::make_unique<Frames>()) {
  const std::size_t header = attached_data_header.size();
  const auto* stream = reinterpret_cast<const unsigned char*>(attached_data.data()) + header;
  FrameTableResult found = read_frame_table(stream, attached_data.size() - header);
  if (found.status != FrameTableStatus::present) fail("the attached data has no frame table");
  frames_->first = attached_data.data() + header + found.table.frames_start;
  const FrameRecord& last = found.table.frames.back();
  frames_->decoded_bytes = last.stream_offset + last.decoded_size;
  frames_->table = std::move(found.table);
  decoded_.reset(new char[frames_->decoded_bytes]);
  std::memset(decoded_.get(), 0, frames_->decoded_bytes);
}

PlainFrameUnpacker::~PlainFrameUnpacker() = default;

void PlainFrameUnpacker::decode(unsigned threads) {
  on_threads(*frames_, threads, [&](std::size_t index, ZSTD_DCtx* context) {
    decode_frame(*frames_, index, decoded_.get() + frames_->table.frames[index].stream_offset, context);
  });
}

std::size_t PlainFrameUnpacker::unpack(const std::wstring& directory, LimitOrder order, std::size_t writers) {
  const Frames& frames = *frames_;
  char* const decoded = decoded_.get();
  DecodedPrefix prefix(frames.table);
  const auto decode_all = [&] {
    on_threads(frames, core_count(), [&](std::size_t index, ZSTD_DCtx* context) {
      decode_frame(frames, index, decoded + frames.table.frames[index].stream_offset, context);
      prefix.frame_done(index);
    });
  };
  std::thread decoding;
  if (order == LimitOrder::decoding_first) {
    decode_all();
  } else {
    decoding = std::thread(decode_all);
  }
  FileJobs jobs;
  std::vector<std::thread> writing;
  for (std::size_t w = 0; w < writers; ++w) {
    writing.emplace_back([&] {
      for (FileJob job; jobs.take(job);) write_file(job, decoded, prefix);
    });
  }
  const std::size_t files = read_headers(decoded, frames.decoded_bytes, prefix, directory, jobs);
  jobs.close();
  for (std::thread& writer : writing) writer.join();
  if (decoding.joinable()) decoding.join();
  return files;
}

}  // namespace osvari::benchmark
