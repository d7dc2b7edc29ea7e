// The machine's limit for unpacking attached data cut into frames, measured with plain code:
// the frames a frame table lists decoded on every core with std::thread and ZSTD_decompressDCtx,
// the files created and written with CreateFileW / WriteFile. What the launcher's parallel
// unpack is measured against, beside the serial plain_unpack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace osvari::benchmark {

// The cores this machine runs at once, at least 1.
unsigned core_count();

// Decodes every listed frame on `threads` threads, each frame into a buffer its thread reuses,
// and drops the bytes: decoding alone, no files.
void decode_frames_alone(std::string_view attached_data, unsigned threads);

enum class LimitOrder {
  decoding_first,   // every frame decoded on every core into memory, then the files made
  while_decoding,   // the files made as the frames that hold them arrive, every core decoding
};

// Unpacks every entry below `directory` with frames decoded on every core into their places in
// one buffer of the decoded stream, and the files created and written on `writers` threads
// after one thread that reads the entry headers and makes the folders. Returns the files written.
std::size_t unpack_frames_plainly(std::string_view attached_data, const std::wstring& directory, LimitOrder order,
                                  std::size_t writers);

}  // namespace osvari::benchmark
