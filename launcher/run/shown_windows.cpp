/*
 * Reads the executable's own resources for the windows the launcher shows: window options parsed
 * once and kept, a splash image kept only within the allowed size, and a title taken from the
 * product name or else the file name. A failure is shown in a message box only for a windowed
 * executable with the dialog enabled whose standard output and error lead nowhere.
 */
#include "launcher/run/shown_windows.h"

#include "base/error_reporting.h"
#include "launcher/run/unpack_progress_window.h"
#include "payload/splash_image_size.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/standard_streams.h"

namespace osvari {

const WindowOptions& own_window_options() {
  static const WindowOptions options = [] {
    const ResourceBytes record = find_own_rcdata_resource(window_options_resource_id);
    return read_window_options(record.data, static_cast<std::size_t>(record.size));
  }();
  return options;
}

std::span<const unsigned char> own_splash_image() {
  const ResourceBytes image = find_own_rcdata_resource(splash_image_resource_id);
  if (image.data == nullptr) return {};
  // An image larger than a packing tool lets through is not shown: its decoding could take gigabytes.
  const std::optional<ImageSize> size = read_image_size(image.data, static_cast<std::size_t>(image.size));
  // An image whose size cannot be read is refused, as is one that is too large.
  if (!size || !is_allowed_splash_size(*size)) return {};
  return {image.data, static_cast<std::size_t>(image.size)};
}

std::wstring window_title() {
  std::wstring title = own_product_name();
  return title.empty() ? own_executable_file_name() : title;
}

void show_failure_to_a_person(std::string_view line) {
  close_progress_window();
  // The progress window is closed first, even when no dialog follows.
  if (!own_window_options().error_dialog || !own_executable_is_windowed() ||
      standard_output_or_error_leads_somewhere()) {
    return;
  }
  // Each byte of the line is one code unit below 256 (see narrow_for_message).
  std::wstring text;
  for (char byte : line) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
  show_error_message_box(window_title(), text);
}

void install_failure_dialog() { set_failure_notice(show_failure_to_a_person); }

}  // namespace osvari
