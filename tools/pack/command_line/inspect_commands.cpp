/*
 * Runs --list, --verify and --extract on a file's attached data, each through walk_attached_data
 * with its own handlers. Listing decodes only the frames holding entry headers and prints each
 * entry as it is reached. Verifying adds the launcher's name, collision and program checks.
 * Extracting runs that verification over the whole stream first, then walks again to write the
 * entries.
 */
#include "tools/pack/command_line/inspect_commands.h"

#include <iostream>
#include <string>

#include "payload/application_kind.h"
#include "payload/attached_data_layout.h"
#include "tools/pack/attached_data/attached_data_source.h"
#include "tools/pack/attached_data/attached_data_walk.h"
#include "tools/pack/inputs/entry_name_check.h"
#include "tools/pack/inputs/entry_name_collisions.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/output_files/extraction_folder.h"
#include "tools/pack/pe/image_bytes.h"
#include "tools/pack/pe/program_check.h"
#include "tools/pack/pack_error.h"

namespace osvari::pack {
namespace {

// The application-kind record, when present, follows the header directly; a file too short to hold
// the header counts as carrying no program.
bool carries_program(const AttachedDataSource& source) {
  const std::size_t header = attached_data_header.size();
  if (source.bytes.size() < header) return false;
  const auto* stream = reinterpret_cast<const unsigned char*>(source.bytes.data()) + header;
  return read_application_kind(stream, source.bytes.size() - header) == ApplicationKind::program;
}

// Pads on the left only: 42 at width 14 becomes 12 spaces then "42", and a longer number is kept
// whole.
std::string right_aligned(std::uint64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The walk of --verify and the first pass of --extract: every name as the launcher would take it,
// and a program entry as the launcher would start it.
WalkSummary verify_walk(const AttachedDataSource& source, int threads) {
  const bool program = carries_program(source);
  // A 1-based count of entries begun so far, so begin, contents and end can tell whether they are
  // in the first entry.
  std::uint64_t index = 0;
  EntryNameCollisions collisions;
  // The program entry, kept whole: the headers it is checked by may lie anywhere in it.
  std::string program_image;
  std::string program_where;
  EntryHandlers handlers;
  handlers.begin = [&](std::u16string_view name, std::uint64_t) {
    ++index;
    const std::string where =
        display_path(source.file) + ": entry " + std::to_string(index) + " \"" + printable_entry_name(name) + "\"";
    if (index == 1) program_where = where;
    if (const std::string problem = entry_name_problem(name); !problem.empty()) {
      fail_bad_input(where + ": the name " + problem);
    }
    // Without a program record, the first entry is taken as the main library.
    if (index == 1 && !program && !ends_in_dll(name))
      fail_bad_input(where + ": the main library's name does not end in \".dll\"");
    // Caught here, before --extract writes anything: one entry would overwrite another, or stop
    // it from being written halfway through.
    if (const auto collision = collisions.add(name)) {
      const std::string other = "entry " + std::to_string(collision->earlier + 1) + " \"" +
                                printable_entry_name(collisions.name(collision->earlier)) + "\"";
      switch (collision->kind) {
        case NameCollisionKind::same_name:
          fail_bad_input(where + ": the name is already " + other);
        case NameCollisionKind::letter_case:
          fail_bad_input(where + ": the name differs only in letter case from " + other);
        case NameCollisionKind::file_is_folder:
          fail_bad_input(where + (collision->earlier_is_the_file ? ": a folder on its path is the file " + other
                                                                 : ": the name is a folder on the path of " + other));
      }
    }
  };
  handlers.contents = [&](std::string_view bytes) {
    // Only the first entry's bytes are kept, and only when the stream marks a program; every other
    // entry passes through unstored.
    if (program && index == 1) program_image.append(bytes);
  };
  handlers.end = [&] {
    if (!program || index != 1) return;
    // Runs once the first entry's contents are complete, because check_program needs the whole
    // image.
    const ProgramCheck verdict = check_program(ImageBytes::in_memory(program_image)).verdict;
    if (verdict != ProgramCheck::program) {
      fail_bad_input(program_where + ": marked as the program, but it " +
                     std::string(program_check_description(verdict)));
    }
    // Frees the image before the walk goes on through the other entries.
    program_image = std::string();
  };
  return walk_attached_data(source, handlers, threads);
}

}  // namespace

void list_attached_data(const std::filesystem::path& file, std::ostream& out) {
  const AttachedDataSource source = read_attached_data_of(file);
  constexpr std::size_t width = 14;
  // Lines are printed as the walk reaches each entry: a damaged stream still shows what came before.
  EntryHandlers handlers;
  // Sizes are right-aligned in 14 columns so that the names line up.
  handlers.begin = [&](std::u16string_view name, std::uint64_t size) {
    out << right_aligned(size, width) << "  " << printable_entry_name(name) << '\n';
  };
  // Only the frames that hold entry headers are decoded, where a frame table says which they are.
  const WalkSummary summary = walk_attached_data(source, handlers, 1, WalkDepth::entry_headers);
  out << right_aligned(summary.content_bytes, width) << "  total in " << summary.entries
      << (summary.entries == 1 ? " entry" : " entries") << '\n';
  if (summary.program) out << "the first entry is a program, which the launcher starts itself\n";
  if (!summary.cache_id.empty()) out << "runs from the extraction cache, id " << summary.cache_id << '\n';
}

void verify_attached_data(const std::filesystem::path& file, std::ostream& out, int threads) {
  const AttachedDataSource source = read_attached_data_of(file);
  const WalkSummary summary = verify_walk(source, threads);
  // "checksum verified" appears only when every frame carried a checksum, and "cache index
  // matches" only when the stream had a cache index.
  out << "OK: " << display_path(file) << ": " << summary.entries << (summary.entries == 1 ? " entry, " : " entries, ")
      << summary.content_bytes << " bytes, " << (summary.checksummed ? "checksum verified" : "no checksum to verify")
      << (summary.cache_id.empty() ? "" : ", cache index matches") << '\n';
}

void extract_attached_data(const std::filesystem::path& file, const std::filesystem::path& directory,
                           ExistingName existing, std::ostream& out, int threads) {
  const AttachedDataSource source = read_attached_data_of(file);
  // Every name and the program entry are checked before ExtractionFolder is made, so a bad entry
  // anywhere stops extraction before anything is written.
  verify_walk(source, threads);
  ExtractionFolder folder(directory, existing);
  EntryHandlers handlers;
  handlers.begin = [&](std::u16string_view name, std::uint64_t) { folder.begin(name); };
  handlers.contents = [&](std::string_view bytes) { folder.write(bytes); };
  handlers.end = [&] { folder.finish(); };
  // The second walk uses one decoding thread and writes each entry as its contents arrive.
  // complete runs only after the walk returns without throwing.
  const WalkSummary summary = walk_attached_data(source, handlers);
  folder.complete();
  out << "extracted " << summary.entries << (summary.entries == 1 ? " entry, " : " entries, ")
      << summary.content_bytes << (summary.content_bytes == 1 ? " byte" : " bytes") << ", into "
      << display_path(directory) << '\n';
}

// Pack mode does nothing here and reaches the return of 0; problems found in the walks reach the
// caller as exceptions rather than as a return code.
int run_inspection(const PackOptions& options) {
  const std::filesystem::path file = path_from_argument(options.inspected_file);
  switch (options.mode) {
    case PackMode::list:
      list_attached_data(file, std::cout);
      break;
    case PackMode::verify:
      verify_attached_data(file, std::cout, options.threads);
      break;
    case PackMode::extract:
      extract_attached_data(file, path_from_argument(options.extract_directory),
                            options.force ? ExistingName::replace : ExistingName::refuse, std::cout, options.threads);
      break;
    case PackMode::pack:
      break;
  }
  std::cout.flush();
  return 0;
}

}  // namespace osvari::pack
