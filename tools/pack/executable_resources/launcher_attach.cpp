/*
 * Builds the onefile executable from a launcher image. prepare_launcher loads the launcher into a
 * PeEditor and sets its subsystem, window options and splash. It then sets its icons, manifest and
 * version information, taking them from the packed program where the options give none. The caller
 * then passes that editor and the compressed data to write_launcher_with_attached_data. That
 * function stores the data as an RCDATA resource, serializes the image and commits the output
 * through PendingOutput. ImageFormatError from the PE reading code is caught at each parse and
 * turned into a bad-input message naming the launcher, program, icon or output.
 */
#include "tools/pack/executable_resources/launcher_attach.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "payload/splash_image_size.h"
#include "tools/pack/executable_resources/execution_level.h"
#include "tools/pack/executable_resources/icon_file.h"
#include "tools/pack/executable_resources/version_resource.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/output_files/pending_output.h"
#include "tools/pack/pack_error.h"
#include "tools/pack/read_failure.h"

namespace osvari::pack {
namespace {

namespace fs = std::filesystem;

// The regular-file check comes first so that a missing path gets a "no such ... file" message
// naming what it was for, not a read failure. The stream state is tested only after the whole
// buffer has been copied, so an error during the read also ends in fail_cannot_read.
std::string read_whole_file(const fs::path& path, const std::string& what) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) fail_bad_input("no such " + what + " file: " + display_path(path));
  std::ifstream file(path, std::ios::binary);
  std::ostringstream contents;
  contents << file.rdbuf();
  if (!file) fail_cannot_read(path);
  return contents.str();
}

// When utf8_to_utf16 gives none, the field becomes empty instead of failing, so such text leaves
// that line of the version information blank.
std::u16string utf16_of(const std::string& text) { return utf8_to_utf16(text).value_or(u""); }

// The program's icons (every group and every image, so the groups' references hold) and its
// version information.
struct ProgramLook {
  // Icon images and icon groups together, in table order, keeping the ids and languages the
  // program gave them.
  std::vector<Resource> icons;
  std::vector<Resource> version;
};

// Called only when --icon or every version field is missing. A program whose headers or resources
// cannot be parsed is then rejected, and the message names the options that avoid reading it.
ProgramLook look_of(const fs::path& program) {
  const std::string image = read_whole_file(program, "program");
  ProgramLook look;
  try {
    const std::optional<PeHeaders> headers = PeHeaders::read(ImageBytes::in_memory(image));
    // Turning missing headers into ImageFormatError lets the single catch below report them like
    // any other format fault.
    if (!headers) throw ImageFormatError("has headers outside the file");
    const ResourceTable table = read_resources(image, *headers);
    for (const Resource& resource : table.resources()) {
      if (resource.type == resource_id(resource_type_icon) || resource.type == resource_id(resource_type_group_icon)) {
        look.icons.push_back(resource);
      } else if (resource.type == resource_id(resource_type_version)) {
        look.version.push_back(resource);
      }
    }
  } catch (const ImageFormatError& error) {
    fail_bad_input("the program " + display_path(program) + " " + error.what() +
                   ": give --icon and --version to pack it without its own icon and version information");
  }
  // Groups without their images would show no icon at all.
  const auto is_group = [](const Resource& resource) { return resource.type == resource_id(resource_type_group_icon); };
  // Images without any group are dropped. prepare_launcher replaces the launcher's icons only when
  // this list is non-empty, so the launcher then keeps its own icon.
  if (std::none_of(look.icons.begin(), look.icons.end(), is_group)) look.icons.clear();
  return look;
}

// The execution level the program's own manifest asks for; none when it has no manifest that
// names one, or its resources cannot be read (look_of reports those where they matter).
std::optional<std::string> execution_level_of(const fs::path& program) {
  const std::string image = read_whole_file(program, "program");
  try {
    const std::optional<PeHeaders> headers = PeHeaders::read(ImageBytes::in_memory(image));
    // Unlike look_of, unreadable headers here give none instead of an error, since only the level
    // is wanted.
    if (!headers) return std::nullopt;
    const ResourceTable table = read_resources(image, *headers);
    // Only manifests with id 1 are searched, each language in turn. The first one naming a level
    // wins.
    for (const Resource* manifest : table.find(resource_id(resource_type_manifest), resource_id(1))) {
      if (std::optional<std::string> level = requested_execution_level(manifest->data)) return level;
    }
  } catch (const ImageFormatError&) {
  }
  return std::nullopt;
}

// The launcher's process is the one Windows elevates: its manifest asks for what the program's
// asks for, so the program, started by it, inherits the elevation without a second prompt.
void take_program_execution_level(ResourceTable& resources, const fs::path& program) {
  // With no level named, the launcher's manifest is left as it is.
  const std::optional<std::string> level = execution_level_of(program);
  if (!level) return;
  const std::vector<const Resource*> manifests = resources.find(resource_id(resource_type_manifest), resource_id(1));
  std::optional<std::string> edited;
  // Exactly one id-1 manifest must exist. With none or several, edited stays empty and packing
  // stops with a message pointing at --manifest.
  if (manifests.size() == 1) edited = with_execution_level(manifests.front()->data, *level);
  if (!edited) {
    fail_bad_input("the program asks for the execution level \"" + *level +
                   "\" and the launcher's manifest cannot say so: give a manifest that does with --manifest FILE");
  }
  resources.replace(resource_id(resource_type_manifest), resource_id(1), std::move(*edited), language_english_us);
}

// The image types the system's own codecs read on every Windows, known by their first bytes.
bool is_known_image(std::string_view bytes) {
  // Only leading signature bytes are compared. A file that passes may still be damaged, which the
  // size check below catches when its header gives no size.
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("GIF87a") ||
         bytes.starts_with("GIF89a") || bytes.starts_with("BM");
}

void set_window_resources(ResourceTable& resources, const ExecutableOptions& options) {
  // The window options record is rewritten on every run. The splash resource is removed before the
  // early return, so a launcher that already carries one shows none when no splash is given.
  resources.replace(resource_id(resource_type_rcdata), resource_id(window_options_resource_id),
                    window_options_record(options.window), language_neutral);
  resources.remove(resource_id(resource_type_rcdata), resource_id(splash_image_resource_id));
  if (!options.splash) return;
  std::string image = read_whole_file(*options.splash, "splash image");
  if (!is_known_image(image)) {
    fail_bad_input("the splash image " + display_path(*options.splash) + " is not a PNG, JPEG, GIF or BMP file");
  }
  // A resource size must fit in 32 bits, so 0xFFFFFFFF bytes is the largest accepted image.
  if (image.size() > 0xFFFFFFFFULL) fail_bad_input("the splash image is 4 GiB or more, larger than a resource can hold");
  const std::optional<ImageSize> size =
      read_image_size(reinterpret_cast<const unsigned char*>(image.data()), image.size());
  // A zero width or height is treated like an unreadable header.
  if (!size || size->width == 0 || size->height == 0) {
    fail_bad_input("the splash image " + display_path(*options.splash) + " is damaged: its header gives no size");
  }
  if (!is_allowed_splash_size(*size)) {
    // The decoded-size limit is shifted right by 20 to show it in whole MiB.
    fail_bad_input("the splash image " + display_path(*options.splash) + " is " + std::to_string(size->width) +
                   " by " + std::to_string(size->height) + " pixels; a splash image may have at most " +
                   std::to_string(splash_image_max_pixels) + " (4096 by 4096), which the launcher decodes into " +
                   std::to_string(splash_image_max_decoded_bytes >> 20) + " MiB: make it smaller");
  }
  resources.replace(resource_id(resource_type_rcdata), resource_id(splash_image_resource_id), std::move(image),
                    language_neutral);
}

}  // namespace

// Constructing the PeEditor parses the image, so a malformed launcher fails here with its path in
// the message.
PeEditor prepare_launcher(const fs::path& launcher, const fs::path& output, const ExecutableOptions& options) {
  std::optional<PeEditor> executable;
  try {
    executable.emplace(read_whole_file(launcher, "launcher"));
  } catch (const ImageFormatError& error) {
    fail_bad_input("the launcher " + display_path(launcher) + " " + error.what());
  }
  // A DLL is refused because the launcher must run as a process of its own.
  if (executable->is_dll()) fail_bad_input("the launcher " + display_path(launcher) + " is a DLL, not an executable");

  // The launcher's own subsystem is always overwritten by the option.
  executable->set_subsystem(options.console ? subsystem_windows_console : subsystem_windows_gui);
  ResourceTable& resources = executable->resources();
  set_window_resources(resources, options);
  // Any one of company, product or version counts as own version information. For example, giving
  // only a company leaves product and version blank and uses none of the program's version
  // resources.
  const bool own_version_given = !options.company.empty() || !options.product.empty() || !options.version.empty();
  ProgramLook program;
  // The program is read only when part of its look is needed. With --icon and a version field
  // given, an unparseable program is never read here.
  if (options.program && (!options.icon || !own_version_given)) program = look_of(*options.program);
  if (!options.icon && !program.icons.empty()) {
    // Both icon types are removed first so the launcher's ids cannot mix with the program's, which
    // keep their own ids and languages.
    resources.remove_type(resource_id(resource_type_icon));
    resources.remove_type(resource_id(resource_type_group_icon));
    for (Resource& icon : program.icons) resources.add(std::move(icon));
  }
  if (options.icon) {
    IconResources icon;
    try {
      icon = read_icon_file(read_whole_file(*options.icon, "icon"));
    } catch (const ImageFormatError& error) {
      fail_bad_input("the icon " + display_path(*options.icon) + " " + error.what());
    }
    resources.remove_type(resource_id(resource_type_icon));
    resources.remove_type(resource_id(resource_type_group_icon));
    resources.add(
        {resource_id(resource_type_group_icon), resource_id(1), resource_id(language_english_us), icon.group});
    // Images get ids 1 to n in the order read_icon_file returned them. For example, three images
    // become icon ids 1, 2 and 3, and the group takes id 1.
    for (std::size_t i = 0; i < icon.images.size(); ++i) {
      resources.add({resource_id(resource_type_icon), resource_id(static_cast<std::uint32_t>(i + 1)),
                     resource_id(language_english_us), icon.images[i]});
    }
  }
  if (options.manifest) {
    std::string manifest = read_whole_file(*options.manifest, "manifest");
    // The given manifest is checked only for an "<assembly" substring, not parsed. The program's
    // execution level is then not applied.
    if (manifest.find("<assembly") == std::string::npos) {
      fail_bad_input("the manifest " + display_path(*options.manifest) +
                     " is not an application manifest (no <assembly>)");
    }
    resources.replace(resource_id(resource_type_manifest), resource_id(1), std::move(manifest), language_english_us);
  } else if (options.program) {
    take_program_execution_level(resources, *options.program);
  }
  // The launcher's version resources are always removed. Either the program's are copied in below,
  // or a new one is built.
  resources.remove_type(resource_id(resource_type_version));
  if (!own_version_given && !program.version.empty()) {
    for (Resource& version : program.version) resources.add(std::move(version));
    return std::move(*executable);
  }
  // The launcher's own version information names the launcher; the output gets its own.
  const VersionInformation version{utf16_of(options.company), utf16_of(options.product), utf16_of(options.version),
                                   output.filename().u16string()};
  std::optional<std::string> version_block = build_version_resource(version);
  // Building fails when the four fields together exceed max_version_resource_size.
  if (!version_block) {
    fail_bad_input("the version information is too long: company, product, version and file name must fit in " +
                   std::to_string(max_version_resource_size) + " bytes of version resource");
  }
  resources.add({resource_id(resource_type_version), resource_id(1), resource_id(language_english_us),
                 std::move(*version_block)});
  return std::move(*executable);
}

std::vector<std::string> write_launcher_with_attached_data(PeEditor launcher, const fs::path& output,
                                                           std::string attached_data) {
  // Same 32-bit resource size limit as for the splash image.
  if (attached_data.size() > 0xFFFFFFFFULL) {
    fail_bad_input("the attached data is 4 GiB or more, larger than a resource can hold");
  }
  // replace discards any attached data the launcher already carried.
  launcher.resources().replace(resource_id(resource_type_rcdata), resource_id(attached_data_resource_id),
                               std::move(attached_data), language_neutral);
  std::string image;
  try {
    // Serializing can fail on layout limits found only now; the message names the output.
    image = launcher.write();
  } catch (const ImageFormatError& error) {
    fail_bad_input("cannot write " + display_path(output) + ": the launcher " + error.what());
  }
  PendingOutput pending(output);
  pending.write(image);
  // Whoever may read the program may run it.
  pending.allow_execution();
  pending.commit();

  std::vector<std::string> notes;
  // A signature is detected but not carried into the written file, hence the note to sign again.
  if (launcher.has_signature()) {
    notes.push_back("the launcher was signed; a changed file breaks a signature, so " + display_path(output) +
                    " carries none: sign it again");
  }
  return notes;
}

}  // namespace osvari::pack
