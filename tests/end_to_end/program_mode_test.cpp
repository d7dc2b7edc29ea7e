// An ordinary program packed as it is: osvari-pack gives the executable the program's look, and
// the launcher starts the unpacked program itself with the command-line tail as typed, its
// files beside it, and passes its exit code on; nothing is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "payload/application_kind.h"
#include "platform/win32.h"
#include "tests/support/console_interrupt.h"
#include "tests/support/executable_resources.h"
#include "tests/support/hex_units.h"
#include "tests/support/launcher_copy.h"
#include "tests/support/leftovers.h"
#include "tests/support/onefile_runner.h"
#include "tests/support/sacrificial_area.h"
#include "tests/support/system_text.h"
#include "tools/pack/attached_data/attached_data_format.h"

namespace osvari::testing {
namespace {

// Wraps text in double quotes without escaping anything inside it, so it suits paths and plain
// words. For example, C:\a b becomes "C:\a b".
std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Joins the build output directory and a file name with a backslash. The packer, the test programs
// and the DLL copied beside the launcher are located this way.
std::wstring built(const std::wstring& file_name) { return build_output_directory() + L"\\" + file_name; }

using NamedFiles = std::vector<std::pair<std::wstring, std::string>>;

// A folder packed as it lies with --program: a built program copied to `program` inside it
// (like bin\\app.exe), and `files` by their paths there.
struct ProgramTree {
  // Path of the already built executable that is copied into the tree.
  std::wstring built_program;
  // Relative path of the copy inside the tree folder. It is also the value given to --program, so
  // the packer is told the same relative path the file has on disk.
  std::wstring program;
  // Other files written into the tree before the program is copied, each as a relative path and
  // its contents.
  NamedFiles files;
};

// A onefile executable made by the Windows osvari-pack from a program and its files, in a
// folder with a TEMP of its own, a canary beside it and a sacrificial current directory.
class PackedProgram {
 public:
  // Packs a single program file. With non-empty data, the files are first written to a "data"
  // folder in the test folder, and that folder becomes a second operand after the program. With
  // empty data the program is the only operand.
  PackedProgram(const std::wstring& program, const std::vector<std::wstring>& options = {},
                const NamedFiles& data = {}) {
    std::vector<std::wstring> operands = {quoted(program)};
    if (!data.empty()) operands.push_back(quoted(write_folder(L"data", data).wstring()));
    pack(options, operands);
  }

  // Builds the tree under "tree" in three steps: the listed files, then the program's parent
  // folders, then the copy. copy_file with default options throws if the target exists, so a file
  // listed at the same path as tree.program stops the constructor. The caller's options come first
  // and --program last, followed by the folder operand.
  explicit PackedProgram(const ProgramTree& tree, const std::vector<std::wstring>& options = {}) {
    const std::filesystem::path folder = write_folder(L"tree", tree.files);
    std::filesystem::create_directories((folder / tree.program).parent_path());
    std::filesystem::copy_file(std::filesystem::path(tree.built_program), folder / tree.program);
    std::vector<std::wstring> all = options;
    all.insert(all.end(), {L"--program", quoted(tree.program)});
    pack(all, {quoted(folder.wstring())});
  }

  // Result of the osvari-pack run. Each test asserts its exit code before running executable(),
  // since every run assumes the file was written.
  [[nodiscard]] const ProcessResult& pack_result() const { return pack_result_; }
  // The packer writes here through --output, so the executable, its temp folder and the canary
  // share one test folder.
  [[nodiscard]] std::wstring executable() const { return (folder_.path() / L"app-onefile.exe").wstring(); }
  // The private TEMP and TMP of every run. The tests expect the launcher's unpack folders to
  // appear under it with names starting onefile_.
  [[nodiscard]] std::filesystem::path temp_directory() const { return folder_.path() / L"temp"; }

  // Runs the packed executable with a list of arguments, after putting the private TEMP and TMP in
  // the environment.
  ProcessResult run(const std::vector<std::wstring>& arguments, ProcessOptions options = {}) const {
    add_private_temp(options);
    return run_program(executable(), arguments, options);
  }
  // The caller writes the whole command line, program name included. This lets a test control
  // quoting, tabs and spaces exactly.
  ProcessResult run_with_command_line(const std::wstring& command_line, ProcessOptions options = {}) const {
    add_private_temp(options);
    return run_process(executable(), command_line, options);
  }
  // No folder, no record of one, no canary harmed.
  [[nodiscard]] bool left_nothing() const {
    // is_empty throws if temp_directory is missing; pack creates it before any run can call this.
    // Any entry at all in TEMP, even a stray file, makes the result false.
    return std::filesystem::is_empty(temp_directory()) && records_below(temp_directory()).empty() &&
           area_.harmed_canaries().empty();
  }

 private:
  // Writes each named file under the test folder's subfolder `name`, creating parent folders
  // first. It returns that folder even for an empty list, in which case the folder is never
  // created.
  std::filesystem::path write_folder(const wchar_t* name, const NamedFiles& files) const {
    const std::filesystem::path folder = folder_.path() / name;
    for (const auto& [path, contents] : files) {
      // A path such as nested\deeper.bin needs its parent made first. For a top-level name like
      // greeting.txt, the parent is the folder itself.
      std::filesystem::create_directories((folder / path).parent_path());
      write_file(folder / path, contents);
    }
    return folder;
  }

  // TEMP is created and the canary registered before packing, so both exist for every later run
  // and for left_nothing.
  void pack(const std::vector<std::wstring>& options, const std::vector<std::wstring>& operands) {
    std::filesystem::create_directories(temp_directory());
    area_.add_canary(folder_.path() / L"canary.txt");
    // Quiet output, compression level 1 and the launcher at built_launcher_path() are given on
    // every pack. They come before the caller's options, then --output, then the operands.
    std::vector<std::wstring> arguments = {L"--quiet", L"--level", L"1", L"--launcher", quoted(built_launcher_path())};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {L"--output", quoted(executable())});
    arguments.insert(arguments.end(), operands.begin(), operands.end());
    // The result is only stored here. Tests check pack_result() themselves, because a failed pack
    // must stop the test with its standard error shown.
    pack_result_ = run_program(built(L"osvari-pack.exe"), arguments);
  }

  void add_private_temp(ProcessOptions& options) const {
    const std::wstring temp = temp_directory().wstring();
    // TEMP and TMP are inserted before any entries the caller passed, such as LOCALAPPDATA in the
    // cache runs. Both names get the same folder, so whichever one is consulted points inside the
    // test folder.
    options.environment.insert(options.environment.begin(), {{L"TEMP", temp}, {L"TMP", temp}});
  }

  // Keeps the canaries and the sacrificial current directory for this object's runs.
  SacrificialArea area_;
  // Test folder holding the packed executable, temp, the canary, and the data and tree folders.
  TemporaryDirectory folder_;
  // Set once by pack() and never changed afterwards.
  ProcessResult pack_result_;
};

// Packs the same program twice. The plain pack takes the subsystem, version strings and icon group
// 1 from the program. The second pack adds --windows and --product, which switch the subsystem to
// GUI and replace only the product name.
TEST(ProgramMode, TheExecutableLooksLikeTheProgramUnlessOptionsSayOtherwise) {
  const std::wstring program = built(L"hosted_program.exe");
  const PackedProgram plain(program);
  ASSERT_EQ(plain.pack_result().exit_code, 0u) << plain.pack_result().standard_error;
  // The plain pack must report the console subsystem that hosted_program is expected to have.
  EXPECT_EQ(image_kind_of(plain.executable()).subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
  EXPECT_EQ(version_string(plain.executable(), L"ProductName"), L"Hosted Program");
  EXPECT_EQ(version_string(plain.executable(), L"CompanyName"), L"Hosted Company");
  // Icon group 1 of the packed file must be byte for byte that of the program.
  EXPECT_EQ(ResourceImage(plain.executable()).resource(resource_type_group_icon, 1),
            ResourceImage(program).resource(resource_type_group_icon, 1));
  // The launcher's manifest stays: it is the launcher's process that it describes.
  EXPECT_NE(manifest_of(plain.executable()).find("longPathAware"), std::string::npos);

  // The inner quotes keep "Other Name" as one argument value on the packer's command line.
  const PackedProgram overridden(program, {L"--windows", L"--product", L"\"Other Name\""});
  ASSERT_EQ(overridden.pack_result().exit_code, 0u) << overridden.pack_result().standard_error;
  EXPECT_EQ(image_kind_of(overridden.executable()).subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(version_string(overridden.executable(), L"ProductName"), L"Other Name");
}

// Packs the program with two data files, a 5-byte text and a nested 70000-byte file. It then
// checks the listing from inside the unpack folder, and that every one of six exit codes is passed
// on.
TEST(ProgramMode, RunsTheProgramBesideItsFilesAndPassesEveryExitCodeOn) {
  const PackedProgram packed(built(L"hosted_program.exe"), {},
                             {{L"greeting.txt", "hello"}, {L"nested\\deeper.bin", varied_bytes(70000, 5)}});
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;

  // The listing must include hosted_program.exe among the data files, so the program and its files
  // are unpacked into one folder.
  const ProcessResult listed = packed.run({L"--print-dir", L"--list-sizes"});
  EXPECT_EQ(listed.exit_code, 0u) << listed.standard_output << listed.standard_error;
  const std::string directory = value_of(listed.standard_output, "dir");
  EXPECT_TRUE(directory.starts_with(packed.temp_directory().string() + "\\onefile_")) << directory;
  // Carriage returns are dropped so the patterns ending in \n match whether lines were written
  // with CRLF or LF.
  const std::string output = without_carriage_returns(listed.standard_output);
  // "hello" is 5 bytes, so the expected line is "file greeting.txt 5".
  EXPECT_NE(output.find("file greeting.txt 5\n"), std::string::npos) << output;
  EXPECT_NE(output.find("file nested\\deeper.bin 70000\n"), std::string::npos) << output;
  // Only the program's name is matched, not its size, which depends on the build.
  EXPECT_NE(output.find("file hosted_program.exe "), std::string::npos) << output;

  // The codes are zero, a small value, two values above one byte (300 and 0x100 = 256), all 32
  // bits set, and a value with the high bit set. Each must come back unchanged, with nothing
  // written to standard error.
  for (const std::uint32_t code : {0u, 7u, 300u, 0x100u, 0xFFFFFFFFu, 0xC0000005u}) {
    const ProcessResult result = packed.run({L"--exit", std::to_wstring(code)});
    EXPECT_EQ(result.exit_code, code) << result.standard_output << result.standard_error;
    EXPECT_EQ(result.standard_error, "");
  }
  // Checked once after all seven runs, so none of them may leave its folder or a record behind.
  EXPECT_TRUE(packed.left_nothing());
}

// The program is packed at bin\hosted_program.exe beside a lib folder. It must run from bin inside
// the unpack folder and reach lib through a relative path.
TEST(ProgramMode, AProgramPackedInItsTreeRunsFromItsOwnPlaceThereAndFindsItsLibraryBesideIt) {
  const PackedProgram packed(ProgramTree{built(L"hosted_program.exe"), L"bin\\hosted_program.exe",
                                         {{L"lib\\x.txt", "library data"}, {L"lib\\deeper\\y.bin", varied_bytes(5000, 3)}}});
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;

  // ..\lib\x.txt only resolves to "library data" if the unpacked program sits in bin with lib
  // beside it. Exit code 300 checks that the value passes through this layout too.
  const ProcessResult result = packed.run({L"--print-dir", L"--print-beside", L"..\\lib\\x.txt", L"--exit", L"300"});
  EXPECT_EQ(result.exit_code, 300u) << result.standard_output << result.standard_error;
  EXPECT_EQ(result.standard_error, "");
  const std::string directory = value_of(result.standard_output, "dir");
  EXPECT_TRUE(directory.starts_with(packed.temp_directory().string() + "\\onefile_")) << directory;
  // The program's folder is bin inside the unpack folder, not the unpack folder's root.
  EXPECT_TRUE(directory.ends_with("\\bin")) << directory;
  EXPECT_EQ(value_of(result.standard_output, "beside"), "library data") << result.standard_output;
  EXPECT_TRUE(packed.left_nothing());

  // Run from the cache, the program keeps its place in the tree.
  const PackedProgram cached(ProgramTree{built(L"hosted_program.exe"), L"bin\\hosted_program.exe",
                                         {{L"lib\\x.txt", "cached data"}}},
                             {L"--cache"});
  ASSERT_EQ(cached.pack_result().exit_code, 0u) << cached.pack_result().standard_error;
  // LOCALAPPDATA is pointed at a folder beside temp, so the cache lands inside the test folder.
  const std::filesystem::path local = cached.temp_directory().parent_path() / L"local";
  std::filesystem::create_directories(local);
  // Both the first run and a repeat must start from the cache under LOCALAPPDATA\osvari-onefile
  // with the tree layout intact.
  for (int run = 0; run < 2; ++run) {
    const ProcessResult from_cache = cached.run({L"--print-dir", L"--print-beside", L"..\\lib\\x.txt"},
                                                {.environment = {{L"LOCALAPPDATA", local.wstring()}}});
    EXPECT_EQ(from_cache.exit_code, 0u) << from_cache.standard_output << from_cache.standard_error;
    const std::string cache_directory = value_of(from_cache.standard_output, "dir");
    EXPECT_TRUE(cache_directory.starts_with(local.string() + "\\osvari-onefile\\")) << cache_directory;
    EXPECT_TRUE(cache_directory.ends_with("\\bin")) << cache_directory;
    EXPECT_EQ(value_of(from_cache.standard_output, "beside"), "cached data") << from_cache.standard_output;
  }
}

// The same importing program is packed twice. First the DLL sits in lib, where the loader does not
// look, and the launch must fail. Then it sits in bin beside the program and loads.
TEST(ProgramMode, AMissingDllIsLookedForInTheFolderOfAProgramPackedInItsTree) {
  // The DLL lies in the tree, but not where the program's loader looks.
  const PackedProgram misplaced(ProgramTree{built(L"importing_program.exe"), L"bin\\importing_program.exe",
                                            {{L"lib\\imported_value.dll", built_library(L"imported_value.dll")}}});
  ASSERT_EQ(misplaced.pack_result().exit_code, 0u) << misplaced.pack_result().standard_error;
  // With no arguments, the run only tests whether the loader can start the program.
  const ProcessResult failed = misplaced.run({});
  // Exit code 2 with a report on standard error marks a failed launch, not an exit of the program.
  EXPECT_EQ(failed.exit_code, 2u) << failed.standard_output << failed.standard_error;
  EXPECT_EQ(without_carriage_returns(failed.standard_error),
            "Error, couldn't launch child ([Error 126] " + system_text_in_report(126) +
                ")\nMissing DLL: imported_value.dll (imported by importing_program.exe)\n");
  // Even a failed launch must remove its unpack folder.
  EXPECT_TRUE(misplaced.left_nothing());

  const PackedProgram beside(ProgramTree{built(L"importing_program.exe"), L"bin\\importing_program.exe",
                                         {{L"bin\\imported_value.dll", built_library(L"imported_value.dll")}}});
  ASSERT_EQ(beside.pack_result().exit_code, 0u) << beside.pack_result().standard_error;
  const ProcessResult loaded = beside.run({});
  // Only the absence of a launch failure is checked; the program's own exit code is left open.
  EXPECT_NE(loaded.exit_code, 2u) << loaded.standard_output << loaded.standard_error;
  EXPECT_EQ(loaded.standard_error, "");
  EXPECT_TRUE(beside.left_nothing());
}

// These status codes are ones the loader also reports. When the program returns one itself, it
// must be passed on unchanged, without any launch report.
TEST(ProgramMode, ExitCodesTheLoaderAlsoGivesArePassedOnWhenTheProgramItselfEndsWithThem) {
  const PackedProgram packed(built(L"hosted_program.exe"));
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;
  const std::pair<std::uint32_t, const char*> codes[] = {
      {0xC0000135u, "STATUS_DLL_NOT_FOUND"},      {0xC0000142u, "STATUS_DLL_INIT_FAILED"},
      {0xC000007Bu, "STATUS_INVALID_IMAGE_FORMAT"}, {0xC0000138u, "STATUS_ORDINAL_NOT_FOUND"},
      {0xC0000139u, "STATUS_ENTRYPOINT_NOT_FOUND"},
  };
  for (const auto& [code, name] : codes) {
    const ProcessResult result = packed.run({L"--exit", std::to_wstring(code)});
    EXPECT_EQ(result.exit_code, code) << name << result.standard_output << result.standard_error;
    // Output and error are joined, so neither stream may carry any text.
    EXPECT_EQ(result.standard_output + result.standard_error, "") << name;
  }
  EXPECT_TRUE(packed.left_nothing());
}

// Each command line is typed in full. The part after the program name must reach the program
// unchanged, whitespace and quoting included.
TEST(ProgramMode, TheCommandLineTailArrivesExactlyAsTyped) {
  const PackedProgram packed(built(L"hosted_program.exe"));
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;
  const std::wstring exe = packed.executable();
  struct TailCase {
    std::wstring command_line;
    std::wstring expected_tail;  // what follows the quoted program path
  };
  const std::wstring print = L"--print-command-line";
  // The cases cover a single option; empty, spaced and escaped-quote arguments with trailing
  // backslashes; a tab and runs of spaces, trailing ones included; non-ASCII text; an unquoted
  // program path; and text glued to the quoted name.
  const TailCase cases[] = {
      {quoted(exe) + L" " + print, L" " + print},
      {quoted(exe) + L" " + print + L" \"\" \"a b\" \"c\\\"d\" e\\ \"f\\\\\"", L" " + print + L" \"\" \"a b\" \"c\\\"d\" e\\ \"f\\\\\""},
      {quoted(exe) + L"\t" + print + L"   x  \t", L"\t" + print + L"   x  \t"},
      {quoted(exe) + L" " + print + L" \u00e9t\u00e9 \u03a9 \u0436 \"\u65e5 \u672c\"", L" " + print + L" \u00e9t\u00e9 \u03a9 \u0436 \"\u65e5 \u672c\""},
      {exe + L" " + print + L" plain", L" " + print + L" plain"},
      // Text glued to the quoted name belongs to the name, as the C runtime reads it.
      {quoted(exe) + L"glued " + print, L" " + print},
  };
  for (const TailCase& test : cases) {
    // The command line goes to the launcher verbatim, with no quoting added by the test.
    const ProcessResult result = packed.run_with_command_line(test.command_line);
    ASSERT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
    // The program reports its command line in hex_units form. The expected text is encoded the
    // same way, so non-ASCII characters compare as exact UTF-16 units.
    const std::string line = value_of(result.standard_output, "command_line");
    // The folder differs from run to run: compare what follows the program's quoted path.
    const std::string expected_tail = hex_units(test.expected_tail);
    // This guards the substr below: with a shorter line, the unsigned subtraction would wrap and
    // substr would throw.
    ASSERT_GE(line.size(), expected_tail.size());
    EXPECT_EQ(line.substr(line.size() - expected_tail.size()), expected_tail) << hex_units(test.command_line);
    // The program's own command line starts with its unpacked path, quoted, under the private
    // TEMP. It does not start with whatever name was typed.
    EXPECT_TRUE(line.starts_with(hex_units(L"\"" + packed.temp_directory().wstring() + L"\\onefile_"))) << line;
    // The quoted name ends in the program's own file name, so the tail follows the unpacked
    // hosted_program.exe.
    EXPECT_NE(line.find(hex_units(L"\\hosted_program.exe\"")), std::string::npos) << line;
  }
  EXPECT_TRUE(packed.left_nothing());
}

// The program must see the three handshake variables. Its standard input must also arrive
// unchanged, including bytes that text-mode handling would alter.
TEST(ProgramMode, TheProgramSeesTheHandshakeAndItsStandardInputByteForByte) {
  const PackedProgram packed(built(L"hosted_program.exe"));
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;
  std::uint32_t launcher_id = 0;
  const ProcessResult result = packed.run(
      {L"--print-env"}, {.before_start = [&](std::uint32_t process_id) { launcher_id = process_id; }});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_error;
  EXPECT_EQ(value_of(result.standard_output, "OSVARI_ONEFILE_PARENT"), std::to_string(launcher_id));
  // The directory is the packed executable's folder, and OSVARI_ORIGINAL_ARGV0 is its full path,
  // both compared as narrow strings.
  EXPECT_EQ(value_of(result.standard_output, "OSVARI_ONEFILE_DIRECTORY"),
            std::filesystem::path(packed.executable()).parent_path().string());
  EXPECT_EQ(value_of(result.standard_output, "OSVARI_ORIGINAL_ARGV0"), std::filesystem::path(packed.executable()).string());

  TemporaryDirectory folder;
  // The data is 3,000,000 varied bytes followed by nine more, among them CR LF, LF, 0x1A and a
  // NUL. The explicit length 9 keeps the string constructor from stopping at the NUL.
  const std::string bytes = varied_bytes(3'000'000, 9) + std::string("\r\n\n\x1a\0tail", 9);
  write_file(folder.path() / L"input.bin", bytes);
  const ProcessResult copied = packed.run({L"--copy-input"}, {.input_file = (folder.path() / L"input.bin").wstring()});
  EXPECT_EQ(copied.exit_code, 0u) << copied.standard_error;
  // The sizes are compared first so a mismatch shows both lengths. The full comparison uses
  // EXPECT_TRUE so megabytes of output are not printed.
  EXPECT_EQ(copied.standard_output.size(), bytes.size());
  EXPECT_TRUE(copied.standard_output == bytes);
  EXPECT_TRUE(packed.left_nothing());
}

// The hosted program starts its own packed executable as a new run. That inner run exits 9; the
// outer program prints "start exit=9" and exits 0. left_nothing covers the folders of both runs.
TEST(ProgramMode, AProgramThatStartsItsOwnOnefileExecutableStartsAParent) {
  const PackedProgram packed(built(L"hosted_program.exe"));
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;
  const ProcessResult result = packed.run({L"--start", quoted(packed.executable()), L"--print-dir", L"--exit", L"9"});
  EXPECT_EQ(result.exit_code, 0u) << result.standard_output << result.standard_error;
  EXPECT_NE(result.standard_output.find("start exit=9"), std::string::npos) << result.standard_output;
  EXPECT_TRUE(value_of(result.standard_output, "dir").starts_with(packed.temp_directory().string() + "\\onefile_"));
  EXPECT_TRUE(packed.left_nothing());
}

TEST(ProgramMode, AProgramTheLoaderCannotStartFailsAsALaunchAndLeavesNothing) {
  const PackedProgram missing_dll(built(L"importing_program.exe"));
  ASSERT_EQ(missing_dll.pack_result().exit_code, 0u) << missing_dll.pack_result().standard_error;
  // The pack itself succeeds but warns on its standard error that the program imports
  // imported_value.dll, which was not packed.
  EXPECT_NE(missing_dll.pack_result().standard_error.find("imports imported_value.dll"), std::string::npos)
      << missing_dll.pack_result().standard_error;
  const ProcessResult failed = missing_dll.run({});
  EXPECT_EQ(failed.exit_code, 2u) << failed.standard_output << failed.standard_error;
  // The report stays as it was; the DLL the program imports and the folder lacks follows it.
  EXPECT_EQ(without_carriage_returns(failed.standard_error),
            "Error, couldn't launch child ([Error 126] " + system_text_in_report(126) +
                ")\nMissing DLL: imported_value.dll (imported by importing_program.exe)\n");
  EXPECT_TRUE(missing_dll.left_nothing());

  // The program's loader does not look beside the onefile executable, and neither does the
  // search for what it missed.
  const std::filesystem::path beside_launcher = std::filesystem::path(missing_dll.executable()).parent_path();
  // The DLL is copied beside the packed executable, and the run starts from an unrelated current
  // directory. The report must be identical to the first one, so neither location supplied the
  // DLL.
  std::filesystem::copy_file(std::filesystem::path(built(L"imported_value.dll")), beside_launcher / L"imported_value.dll");
  TemporaryDirectory elsewhere;
  const ProcessResult still_missing = missing_dll.run({}, {.current_directory = elsewhere.path().wstring()});
  EXPECT_EQ(still_missing.exit_code, 2u) << still_missing.standard_output << still_missing.standard_error;
  EXPECT_EQ(without_carriage_returns(still_missing.standard_error), without_carriage_returns(failed.standard_error));
  EXPECT_TRUE(missing_dll.left_nothing());

  // The DLL packed beside the program is found there.
  OnefileFixture packed_by_hand(program_attached_data_for({{u"importing_program.exe", built_library(L"importing_program.exe")},
                                                           {u"imported_value.dll", built_library(L"imported_value.dll")}}));
  const ProcessResult loaded = packed_by_hand.run({});
  EXPECT_NE(loaded.exit_code, 2u) << loaded.standard_output << loaded.standard_error;
  EXPECT_EQ(loaded.standard_error, "");
  // After the run, no unpack folder of this hand-built fixture remains.
  EXPECT_TRUE(packed_by_hand.unpack_directories().empty());

  // A file that starts with MZ but is no image must also fail as a launch with exit 2. Only the
  // start of the report is fixed, leaving the error number open.
  OnefileFixture not_an_image(program_attached_data_for({{u"broken.exe", "MZ but nothing more"}}));
  const ProcessResult refused = not_an_image.run({});
  EXPECT_EQ(refused.exit_code, 2u) << refused.standard_output << refused.standard_error;
  EXPECT_TRUE(without_carriage_returns(refused.standard_error).starts_with("Error, couldn't launch child ([Error "))
      << refused.standard_error;
  EXPECT_TRUE(not_an_image.unpack_directories().empty());
}

TEST(ProgramMode, DataFromANewerToolIsRefusedInOneLine) {
  // A record of the program kind in a version this launcher does not know.
  std::string record = program_kind_frame();
  record[12] = 2;
  // The rest of the stream is an ordinary compressed frame holding one one-byte program, so the
  // refusal can only come from the altered record.
  const std::string stream = record + pack::compress_frame(decoded_stream({{u"hosted_program.exe", "x"}}), {.level = 1});
  OnefileFixture onefile(pack::wrap_attached_data(stream));
  const ProcessResult result = onefile.run({});
  EXPECT_EQ(result.exit_code, 2u);
  // Both streams are joined: the whole output must be this one line, on either stream.
  EXPECT_EQ(without_carriage_returns(result.standard_output + result.standard_error),
            "Error, the attached data needs a newer launcher.\n");
  // The refusal must leave no unpack folder.
  EXPECT_TRUE(onefile.unpack_directories().empty());
}

TEST(ProgramMode, CtrlCIsTheProgramsToAnswerAndTheFolderGoesWhenItEnds) {
  const PackedProgram packed(built(L"hosted_program.exe"));
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;
  // --write-parent makes the program write this file, and run_with_ctrl_c waits for it before
  // generating the event.
  const auto ready_file = packed.temp_directory().parent_path() / L"ready.txt";

  // The console program shares this test's console with the launcher: both get the event. The
  // program goes on and ends in its own time; the launcher must wait for it.
  const InterruptedRun answered = run_with_ctrl_c(
      [&] {
        // The program ignores Ctrl+C, sleeps 3000 ms, then exits 7. The launcher must outlast the
        // event, wait for the program, and pass 7 on within the 25000 ms timeout.
        return packed.run({L"--ignore-ctrl-c", L"--write-parent", quoted(ready_file.wstring()), L"--sleep", L"3000",
                           L"--exit", L"7"},
                          {.timeout_ms = 25'000});
      },
      ready_file);
  EXPECT_TRUE(answered.ready);
  EXPECT_TRUE(answered.generated) << answered.generate_error;
  EXPECT_EQ(answered.result.exit_code, 7u) << answered.result.standard_output << answered.result.standard_error;
  EXPECT_TRUE(packed.left_nothing());

  // The first run's ready file is removed, so the second wait is signalled by the second run
  // alone.
  std::filesystem::remove(ready_file);
  const InterruptedRun ended = run_with_ctrl_c(
      [&] {
        // Without --ignore-ctrl-c, the 30000 ms sleep exceeds the 25000 ms timeout. Only the
        // Ctrl+C can end the run in time, hence the timed_out check.
        return packed.run({L"--write-parent", quoted(ready_file.wstring()), L"--sleep", L"30000"},
                          {.timeout_ms = 25'000});
      },
      ready_file);
  EXPECT_TRUE(ended.ready);
  EXPECT_FALSE(ended.result.timed_out);
  // The system's default handler ends the program: Windows with STATUS_CONTROL_C_EXIT, Wine with 0.
  EXPECT_TRUE(ended.result.exit_code == 0xC000013Au || ended.result.exit_code == 0u) << ended.result.exit_code;
  EXPECT_TRUE(packed.left_nothing());
}

TEST(ProgramMode, AKilledParentsFolderStaysWhileTheProgramRunsAndGoesAfterIt) {
  const PackedProgram packed(built(L"hosted_program.exe"));
  ASSERT_EQ(packed.pack_result().exit_code, 0u) << packed.pack_result().standard_error;
  const auto parent_file = packed.temp_directory().parent_path() / L"parent.txt";
  // The run goes on a thread, because the test must kill the launcher while run is still waiting.
  // The thread's result is not used.
  std::thread orphaned([&] {
    (void)packed.run({L"--write-parent", quoted(parent_file.wstring()), L"--sleep", L"6000"}, {.timeout_ms = 60'000});
  });
  std::string parent_id;
  // Polls up to 400 times every 50 ms, about 20 seconds, for the file in which the program wrote
  // its parent's process id.
  for (int attempt = 0; attempt < 400 && parent_id.empty(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::filesystem::exists(parent_file)) parent_id = read_file(parent_file);
  }
  ASSERT_FALSE(parent_id.empty());
  // The launcher is ended with exit code 9 and waited for, so the program goes on sleeping without
  // its parent.
  const HANDLE parent = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, std::stoul(parent_id));
  ASSERT_NE(parent, nullptr);
  TerminateProcess(parent, 9);
  WaitForSingleObject(parent, INFINITE);
  CloseHandle(parent);
  // With the launcher gone and the program still running, its unpack folder must still be in TEMP.
  ASSERT_FALSE(packed.left_nothing());
  // The first entry in TEMP is taken as the orphaned folder.
  const auto orphaned_folder = std::filesystem::directory_iterator(packed.temp_directory())->path();

  // The program holds the folder's in-use mark: a later run leaves the folder alone.
  EXPECT_EQ(packed.run({L"--exit", L"0"}).exit_code, 0u);
  // The later run did not remove the orphaned folder; the program file is still inside it.
  EXPECT_TRUE(std::filesystem::exists(orphaned_folder / L"hosted_program.exe"));

  orphaned.join();  // the program has ended once its output pipes have closed
  // Up to five more runs are made until nothing is left. Each is a chance for a run to remove the
  // orphaned folder now that its program has ended, and the loop stops as soon as TEMP is empty.
  for (int start = 0; start < 5 && !packed.left_nothing(); ++start) EXPECT_EQ(packed.run({L"--exit", L"0"}).exit_code, 0u);
  EXPECT_TRUE(packed.left_nothing());
}

// Built by hand from cached attached data. Each of two runs must start under
// LOCALAPPDATA\osvari-onefile\app-, list data\note.txt at 6 bytes ("cached"), pass 300 on, and
// leave no unpack directory.
TEST(ProgramMode, ACachedProgramStartsFromTheCacheFolder) {
  OnefileFixture onefile(cached_program_attached_data_for(
      {{u"hosted_program.exe", built_library(L"hosted_program.exe")}, {u"data\\note.txt", "cached"}}));
  TemporaryDirectory local;
  const ProcessOptions options{.environment = {{L"LOCALAPPDATA", local.path().wstring()}}};
  for (int run = 0; run < 2; ++run) {
    const ProcessResult result = onefile.run({L"--print-dir", L"--list-sizes", L"--exit", L"300"}, options);
    EXPECT_EQ(result.exit_code, 300u) << result.standard_output << result.standard_error;
    const std::string directory = value_of(result.standard_output, "dir");
    EXPECT_TRUE(directory.starts_with(local.path().string() + "\\osvari-onefile\\app-")) << directory;
    EXPECT_NE(without_carriage_returns(result.standard_output).find("file data\\note.txt 6\n"), std::string::npos);
    EXPECT_TRUE(onefile.unpack_directories().empty());
  }
}

}  // namespace
}  // namespace osvari::testing
