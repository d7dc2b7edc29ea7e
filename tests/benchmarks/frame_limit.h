// The machine's limit for unpacking attached data cut into frames, measured with plain code:
// the frames a frame table lists decoded on every core with std::thread and ZSTD_decompressDCtx,
// each frame into its place in one buffer of the decoded stream, the files created and written
// with CreateFileW / WriteFile in 1 MiB writes. What the launcher's parallel
// unpack is measured against, beside the serial plain_unpack.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace osvari::benchmark {

// The cores this machine runs at once, at least 1.
unsigned core_count();

enum class LimitOrder {
  decoding_first,  // every frame decoded on every core into memory, then the files made
  while_decoding,  // the files made as the frames that hold them arrive, every core decoding
};

// The frames of one payload's attached data (which must outlive it) and a buffer for the whole
// decoded stream, allocated and touched once, here: a fresh process would pay for its pages
// (about 1 s for 326 MiB under Wine) where these figures do not, so they are a floor.
class PlainFrameUnpacker {
 public:
  explicit PlainFrameUnpacker(std::string_view attached_data);
  ~PlainFrameUnpacker();
  PlainFrameUnpacker(const PlainFrameUnpacker&) = delete;
  PlainFrameUnpacker& operator=(const PlainFrameUnpacker&) = delete;

  // Decodes every listed frame on `threads` threads into its place in the buffer: decoding
  // alone, no files.
  void decode(unsigned threads);

  // Decodes every frame on every core and unpacks every entry below `directory`: one thread
  // reads the entry headers and makes the folders, `writers` threads create and write the
  // files. Returns the files written.
  std::size_t unpack(const std::wstring& directory, LimitOrder order, std::size_t writers);

  struct Frames;  // the frame table and where the frames lie

 private:
  std::unique_ptr<Frames> frames_;
  std::unique_ptr<char[]> decoded_;
};

}  // namespace osvari::benchmark
