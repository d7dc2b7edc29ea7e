/*
 * Formats sizes and the one-line summary of a packing run, and drives the progress line on
 * standard error. PackFeedback adds up bytes read through input_read and redraws a
 * carriage-return-led percentage only when the whole percent changes. It collects output, frame
 * and executable figures until finish records the elapsed time, erases the progress line and
 * prints the summary. The destructor erases the line only when finish never ran.
 */
#include "tools/pack/command_line/pack_feedback.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace osvari::pack {
namespace {

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string human_size(std::uint64_t bytes) {
  // Below 1024 the exact count is printed, with "byte" for exactly 1.
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Divides until the value is under 1024 or TiB is reached, e.g. 1572864 bytes: 1536 KiB, then
  // 1.5 MiB; anything past 1024 TiB stays in TiB.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  return one_decimal(value) + " " + units[unit];
}

std::string summary_line(const PackFigures& figures) {
  // An empty input gives a ratio of 0 rather than a division by zero.
  const double ratio = figures.input_bytes == 0 ? 0
                                                : 100.0 * static_cast<double>(figures.attached_data_bytes) /
                                                      static_cast<double>(figures.input_bytes);
  std::string line = std::to_string(figures.entries) + (figures.entries == 1 ? " entry, " : " entries, ") +
                     human_size(figures.input_bytes) + " in, " + human_size(figures.attached_data_bytes) +
                     " compressed (" + one_decimal(ratio) + "%) in " + std::to_string(figures.frames) +
                     (figures.frames == 1 ? " frame, " : " frames, ");
  if (figures.executable_bytes) line += "executable " + human_size(*figures.executable_bytes) + ", ";
  return line + one_decimal(figures.seconds) + " s";
}

PackFeedback::PackFeedback(std::ostream& out, bool terminal, bool quiet, std::uint64_t entries,
                           std::uint64_t input_bytes)
    : out_(out), show_progress_(terminal && !quiet), quiet_(quiet) {
  figures_.entries = entries;
  figures_.input_bytes = input_bytes;
}

PackFeedback::~PackFeedback() {
  // shown_percent_ stays -1 until a progress line has been drawn, so nothing is erased on a run
  // that never showed one.
  if (!finished_ && shown_percent_ >= 0) out_ << "\r\033[K" << std::flush;
}

void PackFeedback::input_read(std::uint64_t bytes) {
  read_ += bytes;
  if (!show_progress_) return;
  // Truncates, e.g. 511 of 1024 bytes shows 49; an empty input counts as 100.
  const int percent = figures_.input_bytes == 0 ? 100 : static_cast<int>(100 * read_ / figures_.input_bytes);
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  out_ << "\rosvari-pack: packing " << percent << "% of " << human_size(figures_.input_bytes) << std::flush;
}

void PackFeedback::finish() {
  finished_ = true;
  figures_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (shown_percent_ >= 0) out_ << "\r\033[K";  // the progress line gives way to the summary
  if (!quiet_) out_ << "osvari-pack: " << summary_line(figures_) << '\n';
  out_.flush();
}

bool standard_error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace osvari::pack
