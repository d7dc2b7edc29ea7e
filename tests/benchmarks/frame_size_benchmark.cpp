// The attached data's frame size against its compressed size and decode time, on the host: packs
// a folder as osvari-pack does at frames of 1 to 16 MiB, and as the single frame packed before
// frame tables, then decodes the frames on 1 and 2 threads as a parallel reader would, each frame
// in one call into its place in the output (no window held). Figures for README.md.
//   frame_size_benchmark FOLDER [LEVEL]       (default level 19; prints a Markdown table)
//   frame_size_benchmark --synthetic FOLDER   writes the large payload of onefile_benchmark:
//                                             1,900 files, 326 MiB, the largest 163 MiB
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "payload/frame_table.h"
#include "tests/benchmarks/compressible_bytes.h"
#include "tools/pack/attached_data/attached_data_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using osvari::benchmark::compressible_bytes;
using osvari::pack::PackEntry;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The best of three runs: the others on the machine add to a run, never take from it.
double best_of_three(const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, seconds_since(start));
  }
  return best;
}


void write_synthetic_payload(const fs::path& folder) {
  const auto put = [&](const fs::path& relative, const std::string& bytes) {
    fs::create_directories((folder / relative).parent_path());
    std::ofstream(folder / relative, std::ios::binary) << bytes;
  };
  constexpr std::size_t files = 1900, total = 326u << 20, largest = 163u << 20, folders = 40;
  const std::string library = compressible_bytes(90'000, 1);  // stands in for the hosted DLL
  put("hosted_app.dll", library);
  put("largest.bin", compressible_bytes(largest, 7));
  const std::size_t small = (total - largest - library.size()) / (files - 2);
  for (std::size_t i = 0; i + 2 < files; ++i) {
    put("dir" + std::to_string(i % folders) + "/file" + std::to_string(i) + ".dat",
        compressible_bytes(small, static_cast<unsigned>(i)));
  }
}

struct Payload {
  std::vector<PackEntry> entries;
  std::string decoded;  // the entry stream, for the single frame and to check each decode
};

Payload read_payload(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file() && !item.is_symlink()) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  Payload payload;
  for (const fs::path& file : files) {
    const std::string relative = fs::relative(file, folder).string();
    std::u16string name(relative.begin(), relative.end());
    std::replace(name.begin(), name.end(), u'/', u'\\');
    payload.entries.push_back({name, file, fs::file_size(file)});
    osvari::pack::append_entry_prefix(payload.decoded, name, payload.entries.back().size);
    std::ifstream in(file, std::ios::binary);
    payload.decoded.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  osvari::pack::append_terminator(payload.decoded);
  return payload;
}

// Decodes every listed frame into its place in `output`, frames dealt to `threads` threads in turn.
void decode_frames(const osvari::FrameTable& table, const unsigned char* stream, std::string& output, int threads) {
  std::vector<std::jthread> workers;
  for (int thread = 0; thread < threads; ++thread) {
    workers.emplace_back([&, thread] {
      ZSTD_DCtx* decoder = ZSTD_createDCtx();
      for (std::size_t i = thread; i < table.frames.size(); i += threads) {
        const osvari::FrameRecord& frame = table.frames[i];
        const std::size_t size = ZSTD_decompressDCtx(decoder, output.data() + frame.stream_offset, frame.decoded_size,
                                                     stream + table.frames_start + frame.compressed_offset,
                                                     frame.compressed_size);
        if (size != frame.decoded_size) std::abort();
      }
      ZSTD_freeDCtx(decoder);
    });
  }
}

int measure(const fs::path& folder, int level) {
  const Payload payload = read_payload(folder);
  std::string output(payload.decoded.size(), '\0');
  std::printf("%zu files, %.1f MiB, level %d\n\n", payload.entries.size(), payload.decoded.size() / 1048576.0, level);
  std::printf("| frames of | frames | compressed | against one frame | decode, 1 thread | decode, 2 threads |\n");
  std::printf("|---|---|---|---|---|---|\n");

  const std::string single = osvari::pack::compress_frame(payload.decoded, {.level = level, .workers = 2});
  ZSTD_DCtx* decoder = ZSTD_createDCtx();
  const double single_decode = best_of_three([&] {
    if (ZSTD_decompressDCtx(decoder, output.data(), output.size(), single.data(), single.size()) != output.size()) std::abort();
  });
  ZSTD_freeDCtx(decoder);
  if (output != payload.decoded) return std::puts("the single frame decodes to other bytes"), 1;
  std::printf("| one frame (before frame tables) | 1 | %.2f MiB | | %.3f s | |\n", single.size() / 1048576.0, single_decode);
  std::fflush(stdout);

  for (const std::uint32_t mebibytes : {1u, 2u, 4u, 8u, 16u}) {
    std::string attached;
    osvari::pack::write_attached_data(payload.entries,
                                      {.level = level, .threads = static_cast<int>(std::thread::hardware_concurrency()),
                                       .frame_decoded_size = mebibytes << 20},
                                      [&](std::string_view bytes) { attached.append(bytes); });
    const auto* stream = reinterpret_cast<const unsigned char*>(attached.data()) + 3;
    const osvari::FrameTableResult found = osvari::read_frame_table(stream, attached.size() - 3);
    if (found.status != osvari::FrameTableStatus::present) return std::puts("no frame table"), 1;
    std::uint64_t compressed = 0;
    for (const osvari::FrameRecord& frame : found.table.frames) compressed += frame.compressed_size;
    double decode[2];
    for (int threads = 1; threads <= 2; ++threads) {
      std::fill(output.begin(), output.end(), '\0');
      decode[threads - 1] = best_of_three([&] { decode_frames(found.table, stream, output, threads); });
      if (output != payload.decoded) return std::puts("the frames decode to other bytes"), 1;
    }
    std::printf("| %u MiB | %zu | %.2f MiB | %+.2f%% | %.3f s | %.3f s |\n", mebibytes, found.table.frames.size(),
                compressed / 1048576.0, 100.0 * (double(compressed) / double(single.size()) - 1), decode[0], decode[1]);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--synthetic") {
    write_synthetic_payload(argv[2]);
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: frame_size_benchmark FOLDER [LEVEL] | --synthetic FOLDER\n");
    return 2;
  }
  return measure(argv[1], argc == 3 ? std::atoi(argv[2]) : osvari::pack::default_compression_level);
}
