// Writing attached data: the header, the compressed stream of file entries, the trailer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "payload/attached_data_layout.h"

namespace osvari::pack {

inline constexpr int default_compression_level = 19;
inline constexpr int window_log = 27;  // 128 MiB: window descriptor byte 0x88 (the single frame)
// How many decoded bytes an independent frame aims at, chosen by measurement (see README.md):
// the fastest to decode on two threads, with a reader's memory small; larger frames find more
// repeats between files, at several times the memory.
inline constexpr std::uint32_t default_frame_decoded_size = 4 << 20;

// The decoded form of one entry up to its contents: the UTF-16LE name, its zero code unit
// and the 64-bit little-endian size.
void append_entry_prefix(std::string& stream, std::u16string_view name, std::uint64_t size);

// The empty name that ends the entries.
void append_terminator(std::string& stream);

struct CompressionOptions {
  int level = default_compression_level;
  int workers = 0;  // the single frame's libzstd workers: 0 single-threaded, more where built with threads
  // Each frame's content checksum, which the launcher verifies before it runs anything.
  bool checksum = true;
  int threads = 1;  // independent frames compressed side by side, each thread with its own context
  std::uint32_t frame_decoded_size = default_frame_decoded_size;
};

// Compresses everything written to it into a single Zstandard frame without content size or
// dictionary id, with the 128 MiB window and (as asked) the content checksum, and hands the
// output to `sink`: the stream of attached data made before frame tables, which tests still build.
class FrameCompressor {
 public:
  using Sink = std::function<void(std::string_view)>;
  FrameCompressor(const CompressionOptions& options, Sink sink);
  ~FrameCompressor();
  FrameCompressor(const FrameCompressor&) = delete;
  FrameCompressor& operator=(const FrameCompressor&) = delete;

  void write(std::string_view bytes);
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Thrown when libzstd refuses a parameter or fails to compress.
struct CompressionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string compress_frame(std::string_view decoded, const CompressionOptions& options = {});

// A Zstandard skippable frame (the magic the launcher's records use) holding `record`.
std::string skippable_frame(std::string_view record);

// Five zero bytes, then the 64-bit little-endian count of attached data bytes before it.
std::string trailer_for(std::uint64_t bytes_before_trailer);

// Header, the compressed stream as given, and the trailer.
std::string wrap_attached_data(std::string_view compressed_stream);

}  // namespace osvari::pack
