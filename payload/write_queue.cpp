/*
 * Moves blocks between the decoding thread and the writer threads under one mutex and one
 * condition variable, which every change of state notifies. reset() puts every block on the empty
 * list; take_empty() and pass_on() carry blocks from empty to full for the decoder, and
 * take_full() and give_back() carry them back for the writers. holder_of_open_file_ ties a file
 * that spans blocks to one writer. A recorded failure, a stop or the running count reaching zero
 * ends every wait, and the decoder's waits call the hook between timed slices.
 */
#include "payload/write_queue.h"

#include <chrono>
#include <new>

namespace osvari {

// Blocks are allocated only on the first call that succeeds; later calls reuse them. If any
// allocation fails, the vector is cleared, which frees the blocks already made, so the next call
// starts again from nothing.
bool WriteQueue::reset() {
  const std::lock_guard lock(mutex_);
  if (blocks_.empty()) {
    blocks_.resize(write_block_count);
    for (WriteBlock& block : blocks_) {
      block.bytes.reset(new (std::nothrow) unsigned char[write_block_bytes]);
      if (!block.bytes) {
        blocks_.clear();
        return false;
      }
      block.pieces.reserve(pieces_per_block);
      block.paths.reserve(path_units_per_block);
    }
  }
  // Every block goes back on the empty list whatever the last unpacking left in it, and the
  // holder, failure and byte count start over. stop_ is not touched, so a stop stays in force.
  empty_.clear();
  full_.clear();
  for (WriteBlock& block : blocks_) {
    block.clear();
    empty_.push_back(&block);
  }
  input_closed_ = false;
  holder_of_open_file_ = nobody;
  earliest_failure_ = no_failure;
  bytes_written_ = 0;
  return true;
}

template <typename Condition>
void WriteQueue::wait_calling_hook(std::unique_lock<std::mutex>& lock, Condition done) {
  // Wakes at least every decoder_wait_hook_milliseconds. The hook runs with the lock released, so
  // it may take its time or call back into the queue without blocking on the mutex.
  while (!changed_.wait_for(lock, std::chrono::milliseconds(decoder_wait_hook_milliseconds), done)) {
    void (*const hook)() = hook_;
    if (hook == nullptr) continue;
    lock.unlock();
    hook();
    lock.lock();
  }
}

WriteBlock* WriteQueue::take_empty() {
  std::unique_lock lock(mutex_);
  {
    const TimedSpan waiting(times_ == nullptr ? nullptr : &times_->decoder_waiting_for_block);
    wait_calling_hook(lock,
                      [this] { return !empty_.empty() || writers_running_ == 0 || earliest_failure_ != no_failure; });
  }
  // Checked again after the wait: a failure, or the last writer ending, wins over an empty block
  // that is also ready.
  if (writers_running_ == 0 || earliest_failure_ != no_failure) return nullptr;
  WriteBlock* block = empty_.front();
  empty_.pop_front();
  // Cleared here because give_back() returns blocks with their old contents.
  block->clear();
  return block;
}

void WriteQueue::pass_on(WriteBlock* block) {
  {
    const std::lock_guard lock(mutex_);
    full_.push_back(block);
  }
  changed_.notify_all();
  // Called outside the lock, once for each block passed on.
  if (hook_ != nullptr) hook_();
}

void WriteQueue::wait_for_writers() {
  std::unique_lock lock(mutex_);
  wait_calling_hook(lock, [this] { return writers_running_ == 0; });
}

void WriteQueue::close_input() {
  {
    const std::lock_guard lock(mutex_);
    input_closed_ = true;
  }
  changed_.notify_all();
}

WriteBlock* WriteQueue::take_full(WriterId writer) {
  std::unique_lock lock(mutex_);
  // front() is read only when full_ is non-empty, because the predicate below tests that first.
  // Only the front block is considered, so a block continuing another writer's file makes this
  // writer wait even if later blocks are free; the pieces of one file are therefore written in
  // order by one thread.
  const auto mine = [&] { return !full_.front()->continues_a_file() || holder_of_open_file_ == writer; };
  {
    WriterTimes* times = writer_times(writer);
    const TimedSpan waiting(times == nullptr ? nullptr : &times->waiting_for_block);
    changed_.wait(lock, [&] {
      return (!full_.empty() && mine()) || (full_.empty() && input_closed_) || stop_ ||
             earliest_failure_ != no_failure;
    });
  }
  // With blocks still queued, a stop or failure still returns null, so the writers drop the rest.
  // An empty full_ here means the input is closed.
  if (stop_ || earliest_failure_ != no_failure || full_.empty()) return nullptr;
  WriteBlock* block = full_.front();
  full_.pop_front();
  // A block with no pieces leaves the holder as it was, so a file left open across it keeps its
  // writer.
  if (!block->pieces.empty()) holder_of_open_file_ = block->leaves_a_file_open() ? writer : nobody;
  return block;
}

void WriteQueue::give_back(WriteBlock* block) {
  {
    const std::lock_guard lock(mutex_);
    empty_.push_back(block);
  }
  changed_.notify_all();
}

void WriteQueue::record_failure(std::uint64_t entry) {
  {
    const std::lock_guard lock(mutex_);
    // Only the smallest entry is kept: failures at entry 7 and then at entry 3 leave 3, and a
    // later one at 9 does not raise it.
    if (entry < earliest_failure_) earliest_failure_ = entry;
  }
  changed_.notify_all();
}

// A lock-free read of the atomic, so a writer can ask between pieces without taking the mutex.
bool WriteQueue::failed_before(std::uint64_t entry) { return earliest_failure_.load() < entry; }

void WriteQueue::mark_writers_running(std::size_t count) {
  const std::lock_guard lock(mutex_);
  writers_running_ += count;
}

void WriteQueue::mark_writers_stopped(std::size_t count) {
  {
    const std::lock_guard lock(mutex_);
    writers_running_ -= count;
  }
  changed_.notify_all();
}

// stop_ is set while holding the mutex, so a writer between its predicate check and its wait
// cannot miss the notify.
void WriteQueue::stop_writers_and_wait() {
  std::unique_lock lock(mutex_);
  stop_ = true;
  changed_.notify_all();
  // Returns at once when no writer is running.
  changed_.wait(lock, [this] { return writers_running_ == 0; });
}

bool WriteQueue::input_closed() {
  const std::lock_guard lock(mutex_);
  return input_closed_;
}

bool WriteQueue::stop_requested() { return stop_.load(); }

}  // namespace osvari
