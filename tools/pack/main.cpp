// osvari-pack: writes the attached data of a onefile application, or a launcher carrying it.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/pack/attached_data/attached_data_format.h"
#include "tools/pack/attached_data/attached_data_writer.h"
#include "tools/pack/command_line/inspect_commands.h"
#include "tools/pack/command_line/pack_feedback.h"
#include "tools/pack/command_line/pack_options.h"
#include "tools/pack/executable_resources/launcher_attach.h"
#include "tools/pack/inputs/application_check.h"
#include "tools/pack/inputs/default_launcher.h"
#include "tools/pack/inputs/depfile.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/inputs/import_check.h"
#include "tools/pack/inputs/pack_inputs.h"
#include "tools/pack/output_files/pending_output.h"
#include "tools/pack/pack_error.h"

namespace osvari::pack {
namespace {

namespace fs = std::filesystem;

void check_output_is_no_input(const fs::path& output, const std::vector<PackEntry>& entries) {
  std::error_code error;
  // When no output exists yet there is nothing it could be.
  if (!fs::exists(output, error)) return;
  for (const PackEntry& entry : entries) {
    // equivalent compares the files themselves, so the same file reached through another path or
    // link is caught too.
    if (fs::equivalent(entry.source, output, error)) {
      fail_bad_input("the output file is also an input: " + display_path(output));
    }
  }
}

// A program keeps its own subsystem unless an option says otherwise; a library's launcher is a
// GUI program unless it says console.
ExecutableOptions executable_options_of(const PackOptions& options, const CheckedApplication& application,
                                        const fs::path& application_path, std::uint64_t unpacked_bytes) {
  const auto optional_path = [](const std::optional<std::string>& argument) -> std::optional<fs::path> {
    if (!argument) return std::nullopt;
    return path_from_argument(*argument);
  };
  const bool program = application.form == ApplicationForm::program;
  // A library is console only with --console. A program follows its own subsystem unless --windows
  // is given; for example, a console program with --windows gets a GUI launcher.
  const bool console = options.console || (program && application.console && !options.windows);
  // The application path is passed only for a program, so only a program lends its icons, version
  // information and execution level.
  return {console,
          optional_path(options.icon),
          optional_path(options.manifest),
          options.company,
          options.product,
          options.version,
          program ? std::optional<fs::path>(application_path) : std::nullopt,
          {.error_dialog = !options.no_error_dialog,
           .progress_window = !options.no_progress_window,
           .unpacked_bytes = unpacked_bytes},
          optional_path(options.splash)};
}

// The form of the first input; a missing or odd one is left for the entries' own check, whose
// messages name what is wrong.
CheckedApplication checked_application(const fs::path& path) {
  std::error_code error;
  // A missing or non-regular path gives a default result without calling check_application.
  if (!fs::is_regular_file(path, error)) return {};
  return check_application(path);
}

fs::path default_launcher() {
  const std::optional<fs::path> tool = own_program_path();
  std::optional<fs::path> launcher;
  // When own_program_path gives none, the search is skipped and the message omits the tool's
  // folder.
  if (tool) launcher = find_default_launcher(*tool);
  if (!launcher) {
    fail_bad_input(std::string("no ") + launcher_file_name + " found beside osvari-pack" +
                   (tool ? " (" + display_path(tool->parent_path()) + ")" : std::string()) +
                   ", in ../share/osvari-onefile/ or in its build folder: give one with --launcher FILE, or "
                   "write the attached data alone with --attached-data-only");
  }
  return *launcher;
}

int run_pack(const std::vector<std::string>& arguments) {
  const auto hardware_threads = static_cast<int>(std::thread::hardware_concurrency());
  // The thread count passed is the smaller of hardware_concurrency and max_threads.
  const PackOptions options = parse_pack_arguments(arguments, std::min(hardware_threads, max_threads));
  if (options.help) {
    std::cout << usage_text();
    return 0;
  }
  if (options.tool_version) {
    std::cout << "osvari-pack " << OSVARI_ONEFILE_VERSION << '\n';
    return 0;
  }
  // The inspection modes read existing files and do not pack.
  if (options.mode != PackMode::pack) return run_inspection(options);

  std::optional<fs::path> launcher_path;
  if (options.launcher) {
    launcher_path = path_from_argument(*options.launcher);
  } else if (!options.attached_data_only) {
    launcher_path = default_launcher();
  }

  std::vector<fs::path> inputs;
  for (const std::string& input : options.inputs) inputs.push_back(path_from_argument(input));
  // With --program the application lies inside the first input, which is the packed folder.
  const fs::path application_path = options.program ? inputs.front() / path_from_argument(*options.program)
                                                    : path_from_argument(options.main_library);
  const CheckedApplication application = checked_application(application_path);
  const bool carries_program = application.form == ApplicationForm::program;
  // The is_regular_file test keeps a missing path from being reported as a DLL;
  // collect_tree_entries reports it instead.
  if (options.program && !carries_program && fs::is_regular_file(application_path)) {
    fail_bad_input("--program names a DLL, not a program: " + display_path(application_path));
  }
  const std::vector<PackEntry> entries = options.program
                                             ? collect_tree_entries(inputs.front(), path_from_argument(*options.program))
                                             : collect_pack_entries(application_path, inputs, !carries_program);
  warn_about_missing_imports(entries, std::cerr);
  const fs::path output = path_from_argument(options.output);
  // Checked before any output is opened, so the output is never written over an input it is still
  // reading.
  check_output_is_no_input(output, entries);

  // Frames are compressed one per thread, each alone: the bytes do not depend on --threads.
  const CompressionOptions compression{.level = options.level, .threads = options.threads};
  std::uint64_t input_bytes = 0;
  // The input total feeds the progress display and the window options' unpacked size.
  for (const PackEntry& entry : entries) input_bytes += entry.size;
  PackFeedback feedback(std::cerr, standard_error_is_terminal(), options.quiet, entries.size(), input_bytes);
  const auto input_read = [&](std::uint64_t bytes) { feedback.input_read(bytes); };
  // The depfile is written only after the output, and lists the launcher, icon, manifest and
  // splash besides the packed entries.
  const auto finish = [&] {
    if (options.depfile) {
      std::vector<fs::path> read = packing_dependencies(application_path, inputs, entries);
      if (launcher_path) read.push_back(*launcher_path);
      for (const auto& file : {options.icon, options.manifest, options.splash}) {
        if (file) read.push_back(path_from_argument(*file));
      }
      write_depfile(path_from_argument(*options.depfile), output, read);
    }
    feedback.finish();
    return 0;
  };
  if (launcher_path) {
    // The launcher and the executable's options are checked before the long compression.
    PeEditor launcher =
        prepare_launcher(*launcher_path, output,
                         executable_options_of(options, application, application_path, input_bytes));
    // A resource is written from memory; the compressed data is a fraction of the inputs.
    std::string attached_data;
    feedback.frames_written(write_attached_data(
        entries, compression, [&](std::string_view bytes) { attached_data.append(bytes); }, input_read,
        options.cache, carries_program));
    // With a launcher, the output size is reported once, for the whole data held in memory.
    feedback.output_written(attached_data.size());
    const std::vector<std::string> notes =
        write_launcher_with_attached_data(std::move(launcher), output, std::move(attached_data));
    for (const std::string& note : notes) std::cerr << "osvari-pack: " << note << '\n';
    std::error_code error;
    const std::uintmax_t executable_size = fs::file_size(output, error);
    // A failure to stat the written file only skips this report.
    if (!error) feedback.executable_written(executable_size);
    return finish();
  }
  PendingOutput pending(output);
  // Without a launcher the bytes go to the pending output as they are produced, and each piece is
  // counted as it is written.
  feedback.frames_written(write_attached_data(
      entries, compression,
      [&](std::string_view bytes) {
        pending.write(bytes);
        feedback.output_written(bytes.size());
      },
      input_read, options.cache, carries_program));
  pending.commit();
  return finish();
}

int main_with_arguments(const std::vector<std::string>& arguments) {
  try {
    // PackError carries its own exit code; any other exception maps to exit_bad_input.
    return run_pack(arguments);
  } catch (const PackError& error) {
    std::cerr << "osvari-pack: " << error.what() << '\n';
    return error.exit_code;
  } catch (const std::exception& error) {
    std::cerr << "osvari-pack: " << error.what() << '\n';
    return exit_bad_input;
  }
}

}  // namespace
}  // namespace osvari::pack

#ifdef _WIN32
// Wide arguments keep every file name intact; they continue as UTF-8.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  // The loop starts at 1, which skips the program's own name.
  for (int i = 1; i < argc; ++i) {
    // path converts the wide text to UTF-8, whose code units are copied into a std::string byte
    // for byte.
    const std::u8string text = std::filesystem::path(argv[i]).u8string();
    arguments.emplace_back(text.begin(), text.end());
  }
  return osvari::pack::main_with_arguments(arguments);
}
#else
// Elsewhere the arguments pass on as the bytes given, without argv[0].
int main(int argc, char** argv) { return osvari::pack::main_with_arguments({argv + 1, argv + argc}); }
#endif
