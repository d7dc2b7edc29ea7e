// osvari-pack --launcher: finished executables and their options, read back from the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>

#include "tests/support/manifest_text.h"
#include "tests/tools/pack/support/executable_image_builder.h"
#include "tests/tools/pack/support/icon_builder.h"
#include "tests/tools/pack/support/pack_test_support.h"
#include "tests/tools/pack/support/pe_image_builder.h"
#include "tests/tools/pack/support/version_reader.h"
#include "payload/window_options.h"
#include "tools/pack/command_line/pack_feedback.h"
#include "tools/pack/pe/pe_editor.h"

namespace osvari::testing {
namespace {

namespace fs = std::filesystem;
using pack::resource_id;

constexpr std::string_view launcher_manifest = "<assembly launcher/>";
// A launcher as the build makes one, with an icon, a resource of its own and version information.
std::string test_launcher() {
  pack::ResourceTable table;
  // Every resource gets the US English language and a final field of 0, so only type and name tell
  // the launcher's resources apart.
  const auto add = [&](std::uint32_t type, pack::ResourceKey name, std::string data) {
    table.add({resource_id(type), std::move(name), resource_id(pack::language_english_us), std::move(data), 0});
  };
  add(pack::resource_type_manifest, resource_id(1), std::string(launcher_manifest));
  add(pack::resource_type_version, resource_id(1), "launcher version");
  add(pack::resource_type_icon, resource_id(1), "old icon 1");
  add(pack::resource_type_icon, resource_id(2), "old icon 2");
  // The group icon is named by a string, not a number; the "icon replaces every icon" case counts
  // one group afterwards, so this named group must be dropped as well as the numbered ones.
  add(pack::resource_type_group_icon, pack::ResourceKey{0, u"MAINICON"}, "old group");
  // This resource has nothing to do with any option; pack_with checks that it comes through
  // untouched whatever the options.
  add(pack::resource_type_rcdata, resource_id(5), "keep me");
  return build_executable_image({.resources = resources_of(table), .relocations_after_resources = true});
}

// Returns the data of the one resource with this type and numeric name; when the count is not one,
// it returns the count as text, such as "0 copies", so a failed comparison shows what was found
// and a missing resource can be expected as "0 copies".
std::string resource(const pack::PeEditor& executable, std::uint32_t type, std::uint32_t id) {
  const auto found = executable.resources().find(resource_id(type), resource_id(id));
  if (found.size() != 1) return std::to_string(found.size()).append(" copies");
  return found.front()->data;
}

class FinishedExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two inputs are packed by pack_with, app.dll and the data folder holding notes.txt, which is
    // why it expects two entries.
    write_file(folder / "app.dll", build_pe_image());
    write_file(folder / "data/notes.txt", "notes");
    write_file(folder / "launcher.exe", test_launcher());
    // A two-image icon, so the icon case can check two icons and a group directory sized for two.
    write_file(folder / "app.ico", build_icon_file({{16, "small"}, {48, "large image"}}));
    write_file(folder / "utf8.manifest", utf8_code_page_manifest);
    // The packer writes into out but does not create it here; refusal tests check that it stays
    // empty.
    fs::create_directories(folder / "out");
  }

  std::string path(const char* relative) const { return (folder / relative).string(); }
  // The space in the name is kept: the default version strings "My App" and "My App.exe" come from
  // this file name.
  std::string output() const { return path("out/My App.exe"); }

  // Packs with `options` and returns the executable read back; checks the common facts.
  pack::PeEditor pack_with(const std::vector<std::string>& options) {
    // --quiet drops the summary line, which lets the check below expect no error output at all on
    // success.
    std::vector<std::string> arguments = {"--quiet", "--level", "3", "--launcher", path("launcher.exe")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"-o", output(), path("app.dll"), path("data")});
    const PackRun run = run_pack(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    pack::PeEditor executable(read_file(output()));
    // The attached data sits in RCDATA 27; decoding it gives back the packed entries, one per
    // file.
    const std::vector<DecodedEntry> entries =
        decode_attached_data(resource(executable, pack::resource_type_rcdata, 27));
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(resource(executable, pack::resource_type_rcdata, 5), "keep me");
    // Runnable by whoever may read it.
    const auto permissions = static_cast<unsigned>(fs::status(output()).permissions());
    // The owner may always run it.
    EXPECT_NE(permissions & 0100u, 0u);
    // Each execute bit must match its read bit: shifting the read bits 0444 right by 2 lands them
    // on 0111, so a mode of 0644 demands 0755 and 0640 demands 0750.
    EXPECT_EQ(permissions & 0111u, (permissions & 0444u) >> 2);
    return executable;
  }

  TemporaryFolder folder;
};

using Strings = std::map<std::u16string, std::u16string>;

// options may name a file in the test folder as "@name", replaced by its full path before packing;
// subsystem is the expected PE subsystem, 2 for a GUI program and 3 for a console one.
struct OptionCase {
  const char* description;
  std::vector<std::string> options;
  std::uint16_t subsystem;
  std::function<void(const pack::PeEditor&)> check;
};

TEST_F(FinishedExecutable, AppliesEachOption) {
  // With no version options, the launcher's version resource is replaced by one whose strings all
  // come from the output's file name.
  const auto default_version = [](const pack::PeEditor& executable) {
    const VersionBlock version = read_version_block(resource(executable, pack::resource_type_version, 1));
    EXPECT_EQ(version.strings, (Strings{{u"FileDescription", u"My App"},
                                        {u"InternalName", u"My App"},
                                        {u"OriginalFilename", u"My App.exe"},
                                        {u"ProductName", u"My App"}}));
  };
  // Without --icon or --manifest, the launcher's own manifest and icons stay in place.
  const auto launcher_icon_and_manifest = [](const pack::PeEditor& executable) {
    EXPECT_EQ(resource(executable, pack::resource_type_manifest, 1), launcher_manifest);
    EXPECT_EQ(resource(executable, pack::resource_type_icon, 2), "old icon 2");
  };
  const OptionCase cases[] = {
      {"no options: a GUI program named after the output",
       {},
       2,
       [&](const pack::PeEditor& executable) {
         default_version(executable);
         launcher_icon_and_manifest(executable);
       }},
      {"console", {"--console"}, 3, [&](const pack::PeEditor& e) { launcher_icon_and_manifest(e); }},
      {"version information",
       {"--company", "Example Ltd", "--product", "Caf\xC3\xA9 App", "--version", "2.1.0.3"},
       2,
       [](const pack::PeEditor& executable) {
         // --product fills both FileDescription and ProductName, and --version fills both version
         // strings and the numeric file version; UTF-8 "Café" on the command line comes out as
         // UTF-16 with é intact.
         const VersionBlock version = read_version_block(resource(executable, pack::resource_type_version, 1));
         EXPECT_EQ(version.strings, (Strings{{u"CompanyName", u"Example Ltd"},
                                             {u"FileDescription", u"Caf\u00E9 App"},
                                             {u"FileVersion", u"2.1.0.3"},
                                             {u"InternalName", u"My App"},
                                             {u"OriginalFilename", u"My App.exe"},
                                             {u"ProductName", u"Caf\u00E9 App"},
                                             {u"ProductVersion", u"2.1.0.3"}}));
         EXPECT_EQ(version.file_version, (std::array<std::uint16_t, 4>{2, 1, 0, 3}));
       }},
      {"icon replaces every icon",
       {"--icon", "@app.ico"},
       2,
       [](const pack::PeEditor& executable) {
         // Counting across every name and language catches launcher icons left beside the new
         // ones.
         std::size_t groups = 0;
         std::size_t icons = 0;
         for (const pack::Resource& r : executable.resources().resources()) {
           groups += r.type == resource_id(pack::resource_type_group_icon);
           icons += r.type == resource_id(pack::resource_type_icon);
         }
         EXPECT_EQ(groups, 1u);
         EXPECT_EQ(icons, 2u);
         EXPECT_EQ(resource(executable, pack::resource_type_icon, 1), "small");
         EXPECT_EQ(resource(executable, pack::resource_type_icon, 2), "large image");
         // A group icon directory is a 6-byte header plus a 14-byte entry per image; with two
         // images that is 34 bytes.
         EXPECT_EQ(resource(executable, pack::resource_type_group_icon, 1).size(), 6u + 2 * 14);
       }},
      {"manifest",
       {"--manifest", "@utf8.manifest"},
       2,
       [](const pack::PeEditor& executable) {
         EXPECT_EQ(resource(executable, pack::resource_type_manifest, 1), utf8_code_page_manifest);
       }},
      {"all at once",
       {"--console", "--icon", "@app.ico", "--manifest", "@utf8.manifest", "--version", "1.0", "--company", "C"},
       3,
       [](const pack::PeEditor& executable) {
         EXPECT_EQ(resource(executable, pack::resource_type_manifest, 1), utf8_code_page_manifest);
         EXPECT_EQ(resource(executable, pack::resource_type_icon, 1), "small");
         const VersionBlock version = read_version_block(resource(executable, pack::resource_type_version, 1));
         EXPECT_EQ(version.strings.at(u"CompanyName"), u"C");
         // A short version such as "1.0" is kept as given in the string, not padded to four
         // numbers.
         EXPECT_EQ(version.strings.at(u"ProductVersion"), u"1.0");
       }},
  };
  for (const OptionCase& test : cases) {
    SCOPED_TRACE(test.description);
    std::vector<std::string> options = test.options;
    for (std::string& option : options) {
      // c_str() + 1 skips the "@" and resolves the rest against the test folder.
      if (option.starts_with("@")) option = path(option.c_str() + 1);
    }
    const pack::PeEditor executable = pack_with(options);
    EXPECT_EQ(executable.subsystem(), test.subsystem);
    test.check(executable);
  }
}

TEST_F(FinishedExecutable, GivesTheSameBytesForTheSameInputs) {
  // Icon and version both change resources, so the comparison covers the rebuilt resource section,
  // not just the attached data.
  const std::vector<std::string> options = {"--icon", path("app.ico"), "--version", "3.0"};
  pack_with(options);
  const std::string first = read_file(output());
  pack_with(options);
  // Identical inputs must give identical bytes, so nothing that differs between runs may reach the
  // file.
  EXPECT_TRUE(read_file(output()) == first);
}

TEST_F(FinishedExecutable, SummaryGivesTheAttachedDataAndTheExecutableApart) {
  // Without --quiet the summary line is written to the error stream, even on success.
  const PackRun run = run_pack({"--level", "3", "--launcher", path("launcher.exe"), "-o", output(), path("app.dll")});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const pack::PeEditor executable(read_file(output()));
  const std::string attached_data = resource(executable, pack::resource_type_rcdata, 27);
  const std::string input = pack::human_size(build_pe_image().size());
  // The compressed figure is the size of RCDATA 27 alone, while the executable figure checked
  // below is the whole output file, so the summary must report the two apart.
  const std::string expected = "osvari-pack: 1 entry, " + input + " in, " + pack::human_size(attached_data.size()) +
                               " compressed (";
  EXPECT_TRUE(run.errors.starts_with(expected)) << run.errors << "expected: " << expected;
  EXPECT_NE(run.errors.find("%) in 1 frame, executable " + pack::human_size(fs::file_size(output())) + ", "), std::string::npos)
      << run.errors;
}

TEST_F(FinishedExecutable, DropsTheLaunchersSignatureAndSaysSo) {
  // The certificate is 512 'C' bytes, easy to search for in the output.
  write_file(folder / "signed.exe", build_executable_image({.certificate = std::string(512, 'C')}));
  // Quiet drops the summary line, not the note.
  const PackRun run = run_pack({"--quiet", "--launcher", path("signed.exe"), "-o", output(), path("app.dll")});
  // A signed launcher is not refused: packing succeeds and only the note is printed.
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "osvari-pack: the launcher was signed; a changed file breaks a signature, so " + output() +
                            " carries none: sign it again\n");
  const std::string written = read_file(output());
  // None of the certificate's bytes may be copied, and the image must no longer declare a
  // certificate.
  EXPECT_EQ(written.find(std::string(512, 'C')), std::string::npos);
  EXPECT_EQ(image_facts(written).certificate_size, 0u);
}

TEST_F(FinishedExecutable, RefusesBadLaunchersAndOptionFilesWithOneLine) {
  // Exit code 2 is expected where an option's value is refused, and 1 where a file, or the version
  // resource built from the values, is refused.
  const struct {
    const char* description;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> options;
    int exit_code;
    std::string message;
  } cases[] = {
      {"missing launcher", [](const fs::path& f) { fs::remove(f / "launcher.exe"); }, {}, 1, "no such launcher file: "},
      {"text as the launcher",
       [](const fs::path& f) { write_file(f / "launcher.exe", "#!/bin/sh\n"); },
       {},
       1,
       "launcher.exe is not a Windows executable (no MZ header)"},
      {"a 32-bit launcher",
       [](const fs::path& f) { write_file(f / "launcher.exe", build_executable_image({.magic = 0x10B})); },
       {},
       1,
       "is a 32-bit (PE32) image, not PE32+"},
      {"a truncated launcher",
       [](const fs::path& f) { write_file(f / "launcher.exe", test_launcher().substr(0, 0x900)); },
       {},
       1,
       "is cut short"},
      {"a DLL as the launcher",
       [](const fs::path& f) { write_file(f / "launcher.exe", build_executable_image({.characteristics = 0x2022})); },
       {},
       1,
       "is a DLL, not an executable"},
      {"missing icon", [](const fs::path&) {}, {"--icon", "@none.ico"}, 1, "no such icon file: "},
      {"not an icon", [](const fs::path&) {}, {"--icon", "@utf8.manifest"}, 1, "is not an icon file (.ico)"},
      {"missing manifest", [](const fs::path&) {}, {"--manifest", "@none.xml"}, 1, "no such manifest file: "},
      {"not a manifest", [](const fs::path&) {}, {"--manifest", "@app.ico"}, 1, "is not an application manifest"},
      {"a version without numbers",
       [](const fs::path&) {},
       {"--version", "beta"},
       2,
       "--version needs one to four numbers from 0 to 65535"},
      {"a version number too large",
       [](const fs::path&) {},
       {"--version", "1.70000"},
       2,
       "--version needs one to four numbers from 0 to 65535"},
      {"an empty company", [](const fs::path&) {}, {"--company="}, 2, "--company needs a value"},
      {"a company name longer than the version resource holds",
       [](const fs::path&) {},
       {"--company", std::string(40000, 'c')},
       1,
       "the version information is too long"},
      {"a product name longer than the version resource holds",
       [](const fs::path&) {},
       {"--product", std::string(20000, 'p')},
       1,
       "the version information is too long"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    // A fresh folder per case, so a case that deletes or overwrites the launcher cannot affect the
    // next one.
    TemporaryFolder case_folder;
    write_file(case_folder / "app.dll", build_pe_image());
    write_file(case_folder / "launcher.exe", test_launcher());
    write_file(case_folder / "app.ico", build_icon_file({{16, "small"}}));
    write_file(case_folder / "utf8.manifest", utf8_code_page_manifest);
    fs::create_directories(case_folder / "out");
    // prepare runs after the standard files are written, so it can remove or replace any of them.
    test.prepare(case_folder.path());
    std::vector<std::string> arguments = {"--launcher", (case_folder / "launcher.exe").string()};
    for (const std::string& option : test.options) {
      // "@" options are resolved against this case's folder, not the fixture's.
      arguments.push_back(option.starts_with("@") ? (case_folder / option.substr(1)).string() : option);
    }
    arguments.insert(arguments.end(),
                     {"-o", (case_folder / "out/app.exe").string(), (case_folder / "app.dll").string()});
    const PackRun run = run_pack(arguments);
    EXPECT_EQ(run.exit_code, test.exit_code) << run.errors;
    EXPECT_TRUE(run.errors.starts_with("osvari-pack: ")) << run.errors;
    EXPECT_NE(run.errors.find(test.message), std::string::npos) << run.errors;
    // No --quiet is passed, so a single line proves that a refusal prints only the error and no
    // summary.
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    // An empty out folder shows that no partial executable is left after a refusal.
    EXPECT_TRUE(fs::is_empty(case_folder / "out")) << "output left behind";
  }
}

// Writes the low `count` bytes of value, most significant first: big_endian_bytes(13, 4) gives 00
// 00 00 0D.
std::string big_endian_bytes(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

// Writes the low `count` bytes, least significant first: little_endian_bytes(640, 2) gives 80 02.
std::string little_endian_bytes(std::uint32_t value, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return bytes;
}

// The first bytes of image files of the declared size, up to where the size is given, and a few
// bytes after: small files, however large the image they declare.
std::string png_declaring(std::uint32_t width, std::uint32_t height) {
  // The PNG signature, then an IHDR chunk of length 13 holding width and height as big-endian
  // 32-bit values, bit depth 8, colour type 6 and three zero bytes, then filler.
  return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian_bytes(13, 4) + "IHDR" + big_endian_bytes(width, 4) +
         big_endian_bytes(height, 4) + std::string("\x08\x06\0\0\0", 5) + "rest of the image";
}
std::string gif_declaring(std::uint16_t width, std::uint16_t height) {
  // The six-byte GIF signature is followed by the width and height as 16-bit little-endian values.
  return "GIF89a" + little_endian_bytes(width, 2) + little_endian_bytes(height, 2) + std::string(3, '\0');
}
std::string bmp_declaring(std::int32_t width, std::int32_t height) {
  // "BM" and 12 zero bytes fill the 14-byte file header; then a 40-byte info header: its size,
  // signed width and height, and 28 zero bytes to make 4 + 4 + 4 + 28 = 40. A negative height
  // marks a top-down image.
  return "BM" + std::string(12, '\0') + little_endian_bytes(40, 4) + little_endian_bytes(static_cast<std::uint32_t>(width), 4) +
         little_endian_bytes(static_cast<std::uint32_t>(height), 4) + std::string(28, '\0');
}
// An application segment first, as cameras write, then the frame header.
std::string jpeg_declaring(std::uint16_t width, std::uint16_t height) {
  // SOI, then an APP0 segment whose length 16 counts its own 2 bytes, "JFIF\0" and 9 filler bytes;
  // then a padding 0xFF before the SOF2 frame marker, whose length 17 covers 2 + precision 1 +
  // height 2 + width 2 + 10 zero bytes. A reader must skip APP0 by its length and step over the
  // extra 0xFF to reach the size.
  return std::string("\xFF\xD8\xFF\xE0", 4) + big_endian_bytes(16, 2) + std::string("JFIF\0", 5) +
         std::string(9, '\1') + std::string("\xFF\xFF\xC2", 3) + big_endian_bytes(17, 2) + "\x08" +
         big_endian_bytes(height, 2) + big_endian_bytes(width, 2) + std::string(10, '\0');
}

TEST_F(FinishedExecutable, CarriesWhatItShowsAPersonAndTheSplashImage) {
  // 480 by 320 is well under the bound, so this splash is always packed.
  const std::string png = png_declaring(480, 320);
  write_file(folder / "splash.png", png);
  const struct {
    const char* description;
    std::vector<std::string> options;
    bool error_dialog;
    bool progress_window;
    std::string splash;  // the resource's bytes, or how many copies there are when not one
  } cases[] = {
      {"defaults: both windows, no splash", {}, true, true, "0 copies"},
      {"no error dialog", {"--no-error-dialog"}, false, true, "0 copies"},
      {"no progress window", {"--no-progress-window"}, true, false, "0 copies"},
      {"a splash image, as given", {"--splash", path("splash.png")}, true, true, png},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    const pack::PeEditor executable = pack_with(test.options);
    // The window options record is present in every case, even with defaults.
    const std::string record = resource(executable, pack::resource_type_rcdata, window_options_resource_id);
    const WindowOptions read = read_window_options(reinterpret_cast<const unsigned char*>(record.data()), record.size());
    // The progress bar counts towards every entry's contents: app.dll and notes.txt.
    const std::uint64_t unpacked = fs::file_size(folder / "app.dll") + fs::file_size(folder / "data/notes.txt");
    EXPECT_EQ(read, (WindowOptions{test.error_dialog, test.progress_window, unpacked}));
    // Re-encoding what was read must give the same bytes, so the record carries nothing beyond
    // these three values.
    EXPECT_EQ(record, window_options_record(read));
    // A given splash is stored byte for byte; without --splash there is no splash resource at all.
    EXPECT_EQ(resource(executable, pack::resource_type_rcdata, splash_image_resource_id), test.splash);
  }
}

TEST_F(FinishedExecutable, RefusesASplashThatIsNoImage) {
  write_file(folder / "splash.txt", "not an image");
  const PackRun run = run_pack({"--launcher", path("launcher.exe"), "--splash", path("splash.txt"), "-o", output(),
                                path("app.dll")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.errors.find("is not a PNG, JPEG, GIF or BMP file"), std::string::npos) << run.errors;
  EXPECT_TRUE(fs::is_empty(folder / "out"));
}

// The bound is on the size the header declares: 4096 by 4096 pixels, 64 MiB decoded.
TEST_F(FinishedExecutable, RefusesASplashImageLargerThanTheBoundOrWithoutASize) {
  const struct {
    const char* description;
    std::string image;
    const char* refusal;  // empty: packed
  } cases[] = {
      {"a PNG at the bound", png_declaring(4096, 4096), ""},
      {"a long, narrow PNG at the bound", png_declaring(16'777'216, 1), ""},
      {"a PNG one row over", png_declaring(4096, 4097), "is 4096 by 4097 pixels; a splash image may have at most 16777216"},
      {"a PNG of ten billion pixels", png_declaring(100'000, 100'000), "is 100000 by 100000 pixels"},
      {"a PNG of the largest size", png_declaring(0xFFFFFFFF, 0xFFFFFFFF), "is 4294967295 by 4294967295 pixels"},
      {"a GIF", gif_declaring(640, 480), ""},
      {"a GIF over the bound", gif_declaring(65535, 65535), "is 65535 by 65535 pixels"},
      {"a BMP stored top-down", bmp_declaring(640, -480), ""},
      {"a BMP over the bound", bmp_declaring(70'000, -70'000), "is 70000 by 70000 pixels"},
      {"a JPEG", jpeg_declaring(640, 480), ""},
      {"a JPEG over the bound", jpeg_declaring(60'000, 60'000), "is 60000 by 60000 pixels"},
      {"a PNG cut short before its size", std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR", "is damaged: its header gives no size"},
      {"a PNG of no pixels", png_declaring(0, 10), "is damaged: its header gives no size"},
      {"a JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4), "is damaged: its header gives no size"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    // A passing case leaves an executable in out; recreating the folder keeps the emptiness check
    // of a later refusal meaningful.
    fs::remove_all(folder / "out");
    fs::create_directories(folder / "out");
    write_file(folder / "splash.img", test.image);
    const PackRun run = run_pack({"--launcher", path("launcher.exe"), "--splash", path("splash.img"), "-o", output(),
                                  path("app.dll")});
    // An empty refusal means the image is within the bound, so success is all that is checked.
    if (std::string_view(test.refusal).empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.errors;
      continue;
    }
    EXPECT_EQ(run.exit_code, 1);
    // The message must begin with the tool's prefix and the splash path, then give the reason.
    EXPECT_EQ(run.errors.find("osvari-pack: the splash image " + path("splash.img") + " "), 0u) << run.errors;
    EXPECT_NE(run.errors.find(test.refusal), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
  }
}

TEST_F(FinishedExecutable, RefusesExecutableOptionsWithTheAttachedDataAlone) {
  // No --launcher is given: each of these options alone is enough to be refused together with
  // --attached-data-only.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--console"}, {"--icon", path("app.ico")}, {"--version", "1.0"}, {"--manifest", path("utf8.manifest")}}) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--attached-data-only", "-o", output(), path("app.dll")});
    const PackRun run = run_pack(arguments);
    // A usage error, exit code 2, and nothing written.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find("need an executable, not --attached-data-only"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::is_empty(folder / "out"));
  }
}

}  // namespace
}  // namespace osvari::testing
