/*
 * Turns osvari-pack's arguments into PackOptions, or into its help text, through CLI11.
 * define_options declares every option into a Collected, where each option that takes a value
 * keeps all its occurrences. read_command_line splits "--name=" into a name and an empty value,
 * parses, and turns CLI11 errors into one line. parse_pack_arguments then refuses leftovers,
 * checks numbers, single-use options and executable text, picks one mode from the parse order, and
 * checks that every option given fits that mode. Finally it splits the operands into the main
 * library and further inputs, or with --program keeps one folder. Every refusal goes through
 * fail_usage.
 */
#include "tools/pack/command_line/pack_options.h"

#include <zstd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>

#include "tools/pack/attached_data/attached_data_format.h"
#include "tools/pack/executable_resources/version_resource.h"
#include "tools/pack/inputs/entry_names.h"
#include "tools/pack/pack_error.h"

namespace osvari::pack {
namespace {

// What CLI11 collects. Options that take a value collect every occurrence, so that one given
// twice can be named.
struct Collected {
  // Every occurrence is kept in order: single refuses a second one, while executable_option and
  // the numeric options take the last.
  std::vector<std::string> output, level, threads, launcher, depfile, extract;
  std::vector<std::string> icon, manifest, company, product, version;
  std::vector<std::string> operands;
  std::vector<std::string> splash;
  std::vector<std::string> program;
  bool no_error_dialog = false, no_progress_window = false;
  bool quiet = false, cache = false, attached_data_only = false, console = false, windows = false, list = false,
       verify = false, force = false;
};

// The usage lines are fixed text rather than CLI11's own, since they list several forms of the
// command.
class UsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: osvari-pack [--level N] [--threads N] [--cache] [--launcher LAUNCHER.exe] [EXE OPTIONS]\n"
           "                   [--depfile FILE] [--quiet] --output FILE.exe\n"
           "                   PROGRAM.exe|MAIN_LIBRARY.dll [FILE_OR_DIRECTORY...]\n"
           "       osvari-pack [OPTIONS] --output FILE.exe --program PATH/PROGRAM.exe FOLDER\n"
           "       osvari-pack --attached-data-only [--level N] [--threads N] [--cache] [--depfile FILE]\n"
           "                   [--quiet] --output FILE PROGRAM.exe|MAIN_LIBRARY.dll [FILE_OR_DIRECTORY...]\n"
           "       osvari-pack --list FILE | --verify FILE | --extract DIRECTORY [--force] FILE\n"
           "       osvari-pack --version | -V\n"
           "\n"
           "Writes a onefile executable: a copy of the launcher carrying PROGRAM (an x86-64 Windows\n"
           "program, started as it is) or MAIN_LIBRARY (a DLL exporting run_code) first, then every\n"
           "FILE by its file name and every regular file below each DIRECTORY by its path relative to\n"
           "that directory, in sorted order. Which of the two the first file is, its PE header says.\n"
           "With --program, FOLDER is packed as it lies and the program at PATH/PROGRAM.exe inside it\n"
           "runs from its own place there (a bin\\ beside a lib\\ stays so).\n";
  }
  // The first group goes without a heading, as the options of the usage lines above.
  std::string make_group(std::string group, bool positional, std::vector<const CLI::Option*> options) const override {
    // For the "Options" group the heading CLI11 writes is cut by the group's name plus two
    // characters; other groups lose only their first character, so the exe options keep their
    // heading.
    const std::string text = CLI::Formatter::make_group(group, positional, options);
    return group == "Options" ? text.substr(group.size() + 2) : text.substr(1);
  }
};

// Both the group key and the heading printed above the options that need an executable.
constexpr const char* exe_options_group = "Exe options (not with --attached-data-only)";

// The command line as CLI11 reads it, with the help text beside each option.
void define_options(CLI::App& app, Collected& collected) {
  app.formatter(std::make_shared<UsageFormatter>());
  // The width of the option column in the help text.
  app.get_formatter()->column_width(24);
  app.allow_extras();  // unknown options are named below, in this tool's words
  // On Windows CLI11 would read "/name" as an option: an absolute path such as /tmp/data must
  // stay a file to pack.
  app.allow_windows_style_options(false);
  // expected(1) with allow_extra_args(false) gives each occurrence exactly one argument; TakeAll
  // keeps every occurrence so that duplicates can be refused later.
  const auto value = [&](const char* names, std::vector<std::string>& into, const char* text, const char* help,
                         const char* group = "Options") {
    return app.add_option(names, into, help)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->option_text(text)
        ->group(group);
  };
  const auto flag = [&](const char* names, bool& into, const char* help, const char* group = "Options") {
    return app.add_flag(names, into, help)->group(group);
  };
  value("-o,--output", collected.output, "FILE", "where to write the executable (or the attached data)");
  value("--program", collected.program, "PATH",
        "pack one FOLDER as it lies and start the program at PATH inside it\n"
        "(relative to FOLDER, like bin/app.exe)");
  value("--level", collected.level, "N", "Zstandard compression level, 1 to 22 (default 19)");
  value("--threads", collected.threads, "N",
        "threads that compress the frames, or decode them for --verify and --extract\n"
        "(default: the number of hardware threads)");
  value("--launcher", collected.launcher, "FILE",
        "the launcher to copy; by default osvari-launcher.exe found beside\n"
        "osvari-pack, in ../share/osvari-onefile/ or in its build folder");
  flag("--attached-data-only", collected.attached_data_only,
       "write only the attached data, for a launcher you build yourself\n"
       "with it as RCDATA resource 27");
  flag("--cache", collected.cache,
       "unpack once into a per-user cache folder and run from there on\n"
       "later starts (see README), instead of a fresh folder each run");
  value("--depfile", collected.depfile, "FILE", "also write a Makefile-style list of every file and folder read");
  flag("-q,--quiet", collected.quiet, "no progress and no summary line");
  // --list and --verify are plain flags; their file arrives as an operand, and option_text only
  // shows FILE in the help.
  flag("--list", collected.list, "list the entries of an exe or attached-data file with their sizes")
      ->option_text("FILE");
  flag("--verify", collected.verify, "decode and check everything in an exe or attached-data file")
      ->option_text("FILE");
  // Only DIR belongs to --extract; FILE arrives as the operand that check_inspection_arguments
  // takes.
  value("--extract", collected.extract, "DIR FILE",
        "write the entries of an exe or attached-data file below DIR;\n"
        "a file there already stops it, and what it wrote is removed");
  flag("-f,--force", collected.force, "with --extract: replace files that exist already");
  // Asking for help raises CLI::CallForHelp, which read_command_line turns into options.help.
  app.set_help_flag("-h,--help", "show this text");
  flag("--console", collected.console,
       "a console program (default: a packed program's own subsystem,\n"
       "else a GUI program; see README)",
       exe_options_group);
  flag("--windows", collected.windows, "a GUI program, whatever the packed program is", exe_options_group);
  value("--icon", collected.icon, "FILE.ico", "the executable's icon", exe_options_group);
  value("--company", collected.company, "TEXT", "version information: company name", exe_options_group);
  value("--product", collected.product, "TEXT", "version information: product name (default: the output's name)",
        exe_options_group);
  value("--version", collected.version, "TEXT",
        "version information: version, like 2.1.0; alone: the version of\n"
        "osvari-pack itself", exe_options_group);
  value("--manifest", collected.manifest, "FILE", "the application manifest, in place of the launcher's",
        exe_options_group);
  flag("--no-error-dialog", collected.no_error_dialog,
       "no message box for a failure when the streams lead nowhere\n"
       "(a windowed program started from Explorer; see README)",
       exe_options_group);
  flag("--no-progress-window", collected.no_progress_window,
       "no progress window while a long first run unpacks", exe_options_group);
  value("--splash", collected.splash, "IMAGE", "a PNG, JPEG, GIF or BMP image shown in the progress window",
        exe_options_group);
  // The positional operands go into a group with no name, which keeps them out of the help
  // listing.
  app.add_option("operands", collected.operands)->group("");
}

// CLI11 reads "--name=" as "--name" still waiting for its value; here it is an empty value,
// which the option's own check then refuses by name.
std::vector<std::string> with_empty_values_apart(const std::vector<std::string>& arguments) {
  std::vector<std::string> result;
  // Once "--" has been seen, everything after it, and "--" itself, passes through unchanged.
  bool only_operands = false;
  for (const std::string& argument : arguments) {
    if (argument == "--") only_operands = true;
    // E.g. "--output=" becomes "--output" and "". The length test leaves "--=" alone, and the test
    // on the first '=' leaves "--a=b=" alone, since only one trailing '=' marks an empty value.
    if (!only_operands && argument.starts_with("--") && argument.size() > 3 && argument.ends_with('=') &&
        argument.find('=') == argument.size() - 1) {
      result.push_back(argument.substr(0, argument.size() - 1));
      result.emplace_back();
    } else {
      result.push_back(argument);
    }
  }
  return result;
}

// The spelling the user gave for the option that CLI11 names by `name`: -o or --output.
std::string spelling_of(const std::vector<std::string>& arguments, const std::string& name) {
  // Walks from the last argument and compares only the part before any '=', so "-o=x" counts as
  // "-o"; when the option is not found, CLI11's name is returned.
  for (auto argument = arguments.rbegin(); argument != arguments.rend(); ++argument) {
    const std::string given = argument->substr(0, argument->find('='));
    if (given == name || (name == "--output" && given == "-o")) return given;
  }
  return name;
}

// Runs CLI11 over the arguments and turns its errors into one line naming the option.
void read_command_line(const std::vector<std::string>& arguments, CLI::App& app, bool& help) {
  std::vector<std::string> reversed = with_empty_values_apart(arguments);
  std::reverse(reversed.begin(), reversed.end());  // CLI11 takes its vector back to front
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    help = true;
  } catch (const CLI::ArgumentMismatch& error) {
    // Only the last argument can lack its value: every other one takes the next as its value.
    const std::string what = error.what();
    // The text of CLI11's message up to its first ':' is taken as the option's name, then
    // respelled as the user typed it.
    fail_usage(spelling_of(arguments, what.substr(0, what.find(':'))) + " needs a value");
  } catch (const CLI::ParseError& error) {
    // Any other parse error keeps CLI11's own wording and gains a pointer to the help.
    fail_usage(std::string(error.what()) + " (see --help)");
  }
}

int parse_whole_number(std::string_view option, std::string_view text, int low, int high) {
  int value = 0;
  // from_chars must use up the whole text, so "19x", " 5" and "" are refused, as is anything
  // outside low to high, e.g. --level 0.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    fail_usage(std::string(option) + " needs a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not \"" + std::string(text) + "\"");
  }
  return value;
}

// One value of an option given at most once; `what` names what an empty one lacks.
std::optional<std::string> single(const std::vector<std::string>& values, const std::string& name,
                                  const char* twice, const char* what) {
  // Absent gives none; two values fail as e.g. "the output file is given twice"; one empty value
  // fails as e.g. "--output needs a file name".
  if (values.empty()) return std::nullopt;
  if (values.size() > 1) fail_usage(std::string("the ") + twice + " is given twice");
  if (values.front().empty()) fail_usage(name + " needs " + what);
  return values.front();
}

// The last value of one of the finished executable's options, checked.
std::string executable_option(const std::vector<std::string>& values, const std::string& name) {
  // Unlike single, repeats are allowed and the last wins; an empty result means the option was not
  // given, which is why an empty value is refused here.
  if (values.empty()) return {};
  const std::string& value = values.back();
  if (value.empty()) fail_usage(name + " needs a value");
  // The text must be valid UTF-8, since it becomes UTF-16 in the executable; --version must also
  // pass version_numbers.
  const auto text = utf8_to_utf16(value);
  if (!text) fail_usage(name + " needs UTF-8 text");
  if (name == "--version" && !version_numbers(*text)) {
    fail_usage("--version needs one to four numbers from 0 to 65535 separated by dots, like 2.1.0, not \"" + value +
               "\"");
  }
  return value;
}

void check_one_mode(const CLI::App& app, PackOptions& options) {
  // parse_order follows the command line, so the first of --list, --verify and --extract sets the
  // mode and any later one of them fails.
  for (const CLI::Option* option : app.parse_order()) {
    const std::string name = option->get_name();
    const PackMode mode = name == "--list" ? PackMode::list
                          : name == "--verify" ? PackMode::verify
                          : name == "--extract" ? PackMode::extract
                                                : PackMode::pack;
    if (mode == PackMode::pack) continue;
    if (options.mode != PackMode::pack) {
      fail_usage(name + " cannot be combined with another of --list, --verify, --extract");
    }
    options.mode = mode;
  }
}

// What a windowed executable shows a person: an executable's, and a splash needs its window.
void read_window_options(const Collected& collected, PackOptions& options) {
  options.no_error_dialog = collected.no_error_dialog;
  options.no_progress_window = collected.no_progress_window;
  // The splash image may be given only once and may not be empty.
  options.splash = single(collected.splash, "--splash", "splash image", "an image file");
  if (options.splash && options.no_progress_window) {
    fail_usage("--splash shows in the progress window, which --no-progress-window turns off: give one");
  }
}

// Serves both modes: outside packing any of these is refused, and so is --attached-data-only.
bool has_window_options(const PackOptions& options) {
  return options.no_error_dialog || options.no_progress_window || options.splash.has_value();
}

// --list, --verify and --extract read one file and pack nothing.
void check_inspection_arguments(PackOptions& options, const std::vector<std::string>& operands, bool have_output) {
  // Exactly one operand: the file to read.
  if (operands.size() != 1) fail_usage("--list, --verify and --extract need exactly one exe or attached-data file");
  // The same test for exe options as packing uses, applied here to refuse them outside packing.
  const bool executable_options = options.console || options.windows || options.icon || options.manifest || !options.company.empty() ||
                                  !options.product.empty() || !options.version.empty();
  if (have_output || options.launcher || options.depfile || executable_options) {
    fail_usage("--output, --launcher, --depfile and the exe options belong to packing, not to --list, --verify or "
               "--extract");
  }
  if (options.attached_data_only) {
    fail_usage("--attached-data-only belongs to packing, not to --list, --verify or --extract");
  }
  options.inspected_file = operands.front();
}

// --program names a file inside the one folder packed as it lies; whether it is there, packing
// finds out.
void check_program_in_folder(const std::string& program, const std::string& given,
                             const std::vector<std::string>& operands) {
  // The folder must come as the only operand.
  if (operands.empty()) fail_usage("--program needs the folder to pack, given after it (see --help)");
  if (operands.size() != 1) {
    fail_usage("--program packs one folder as it lies: give exactly one folder, not " +
               std::to_string(operands.size()) + " files and folders");
  }
  const std::filesystem::path path = path_from_argument(program);
  // A drive, as in "C:app.exe", or a leading separator, as in "/bin/app.exe", makes the path
  // absolute and is refused.
  if (path.has_root_name() || path.has_root_directory()) {
    fail_usage("--program needs a path relative to the packed folder, not \"" + given + "\"");
  }
  for (const std::filesystem::path& component : path) {
    // Every component is checked, so "bin/../../app.exe" is refused even though it starts inside
    // the folder.
    if (component == "..") fail_usage("--program must not leave the packed folder with \"..\": \"" + given + "\"");
  }
}

}  // namespace

// Builds a fresh App with the same definitions as parsing uses, so the help text always lists what
// is accepted.
std::string usage_text() {
  CLI::App app("", "osvari-pack");
  Collected collected;
  define_options(app, collected);
  return app.help();
}

PackOptions parse_pack_arguments(const std::vector<std::string>& arguments, int hardware_threads) {
  PackOptions options;
  // Alone, --version asks for the tool's own; with a value it stays the executable's.
  if (arguments.size() == 1 && (arguments.front() == "--version" || arguments.front() == "-V")) {
    options.tool_version = true;
    return options;
  }
  CLI::App app("", "osvari-pack");
  Collected collected;
  define_options(app, collected);
  read_command_line(arguments, app, options.help);
  if (options.help) return options;
  // allow_extras leaves unknown arguments here. "--" is skipped; anything else longer than "-"
  // that starts with '-' is named as an unknown option, cut at '=' when it starts with "--"; a
  // lone "-" or any other leftover is refused as unexpected.
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    if (extra.size() > 1 && extra.starts_with('-')) {
      fail_usage("unknown option " + (extra.starts_with("--") ? extra.substr(0, extra.find('=')) : extra) +
                 " (see --help)");
    }
    // Nothing given may be left out of the executable without a word.
    fail_usage("unexpected argument \"" + extra + "\" (see --help)");
  }

  options.quiet = collected.quiet;
  options.cache = collected.cache;
  options.attached_data_only = collected.attached_data_only;
  options.console = collected.console;
  options.windows = collected.windows;
  if (options.console && options.windows) fail_usage("--console and --windows exclude each other: give one");
  options.level = default_compression_level;
  // The last --level wins, from 1 up to the highest level the linked zstd allows.
  if (!collected.level.empty()) options.level = parse_whole_number("--level", collected.level.back(), 1, ZSTD_maxCLevel());
  // A hardware count of zero or less falls back to one thread; the last --threads wins, up to
  // max_threads.
  options.threads = hardware_threads > 0 ? hardware_threads : 1;
  if (!collected.threads.empty()) options.threads = parse_whole_number("--threads", collected.threads.back(), 1, max_threads);
  const std::optional<std::string> output =
      single(collected.output, spelling_of(arguments, "--output"), "output file", "a file name");
  options.launcher = single(collected.launcher, "--launcher", "launcher", "a file name");
  options.depfile = single(collected.depfile, "--depfile", "depfile", "a file name");
  // The last --extract wins and may not be empty; the mode itself comes from check_one_mode.
  if (!collected.extract.empty()) {
    if (collected.extract.back().empty()) fail_usage("--extract needs a directory");
    options.extract_directory = collected.extract.back();
  }
  // An empty string from executable_option means not given, so icon and manifest stay unset.
  if (const std::string icon = executable_option(collected.icon, "--icon"); !icon.empty()) options.icon = icon;
  if (const std::string manifest = executable_option(collected.manifest, "--manifest"); !manifest.empty()) {
    options.manifest = manifest;
  }
  options.company = executable_option(collected.company, "--company");
  options.product = executable_option(collected.product, "--product");
  options.version = executable_option(collected.version, "--version");
  read_window_options(collected, options);
  // The mode is decided only after every value has been read and checked, so a bad value fails
  // first in any mode.
  check_one_mode(app, options);

  options.force = collected.force;
  if (options.force && options.mode != PackMode::extract) fail_usage("--force belongs to --extract");
  // --list, --verify and --extract return here, before any check that only packing needs.
  if (options.mode != PackMode::pack) {
    if (!collected.program.empty()) fail_usage("--program belongs to packing, not to --list, --verify or --extract");
    check_inspection_arguments(options, collected.operands, output.has_value());
    if (has_window_options(options)) {
      fail_usage("--no-error-dialog, --no-progress-window and --splash belong to packing, not to --list, --verify or "
                 "--extract");
    }
    return options;
  }
  if (!collected.program.empty()) {
    // single refuses a second --program. Backslashes then become slashes, e.g. "bin\\app.exe"
    // gives "bin/app.exe", while the check's messages quote the spelling given.
    options.program = single(collected.program, "--program", "program", "a path inside the packed folder");
    // No entry name holds a backslash: it is the separator of the name as Windows writes it.
    std::replace(options.program->begin(), options.program->end(), '\\', '/');
    check_program_in_folder(*options.program, collected.program.front(), collected.operands);
  }
  // Checked before the output, so with no operands the missing program is what gets named.
  if (collected.operands.empty()) fail_usage("no program or main library given (see --help)");
  if (!output) fail_usage("no output file given: use --output FILE");
  options.output = *output;
  // The launcher matters only for an executable, so it is refused when only attached data is
  // written.
  if (options.attached_data_only && options.launcher) {
    fail_usage("--attached-data-only writes no executable, so it takes no --launcher");
  }
  const bool executable_options = options.console || options.windows || options.icon || options.manifest || !options.company.empty() ||
                                  !options.product.empty() || !options.version.empty();
  if (executable_options && options.attached_data_only) {
    fail_usage("--console, --windows, --icon, --manifest, --company, --product and --version need an executable, not "
               "--attached-data-only");
  }
  if (has_window_options(options) && options.attached_data_only) {
    fail_usage("--no-error-dialog, --no-progress-window and --splash need an executable, not --attached-data-only");
  }
  // With --program the single folder is the only input and main_library stays empty.
  if (options.program) {
    options.inputs = collected.operands;
    return options;
  }
  // Otherwise the first operand is the program or main library, and the rest are further files and
  // directories.
  options.main_library = collected.operands.front();
  options.inputs.assign(collected.operands.begin() + 1, collected.operands.end());
  return options;
}

}  // namespace osvari::pack
