// The execution level a program's manifest asks for, read and carried into the launcher's
// manifest of the finished executable.
#include "tools/pack/executable_resources/execution_level.h"

#include <gtest/gtest.h>

#include "tests/tools/pack/support/executable_image_builder.h"
#include "tests/tools/pack/support/pack_test_support.h"
#include "tools/pack/pe/pe_editor.h"

namespace osvari::testing {
namespace {

using pack::requested_execution_level;
using pack::resource_id;
using pack::with_execution_level;

// This is the launcher's own manifest, with asInvoker and a longPathAware element, so tests can
// check that only the level changes.
constexpr std::string_view as_invoker_manifest =
    "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
    "</requestedPrivileges></security></trustInfo>\n<longPathAware>true</longPathAware>\n</assembly>\n";

// This builds a minimal manifest holding just a requestedExecutionLevel element with the given
// level.
std::string manifest_asking_for(std::string_view level) {
  return "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><trustInfo><security><requestedPrivileges>"
         "<requestedExecutionLevel level=\"" + std::string(level) + "\"/></requestedPrivileges></security>"
         "</trustInfo></assembly>";
}

// The level is taken only from an element named exactly requestedExecutionLevel. A namespace
// prefix, single quotes, spaces around "=" and other attributes first are all accepted. An
// attribute such as toplevel is not mistaken for level, and a longer element name, a missing level
// attribute or an empty manifest give no level.
TEST(ExecutionLevel, IsReadFromTheRequestedExecutionLevelElementAlone) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {std::string(as_invoker_manifest), "asInvoker"},
      {manifest_asking_for("requireAdministrator"), "requireAdministrator"},
      {"<a><ms_asmv3:requestedExecutionLevel uiAccess='false' level = 'highestAvailable'/></a>", "highestAvailable"},
      // uiAccess and other attributes ending in "level" are not the level.
      {"<requestedExecutionLevel toplevel=\"x\" level=\"asInvoker\"/>", "asInvoker"},
      {"<requestedExecutionLevels level=\"x\"/>", std::nullopt},
      {"<requestedExecutionLevel uiAccess=\"false\"/>", std::nullopt},
      {"<assembly><longPathAware>true</longPathAware></assembly>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [manifest, level] : cases) EXPECT_EQ(requested_execution_level(manifest), level) << manifest;
}

// An existing level is replaced in place, and 9 is the length of "asInvoker". Without one, a
// trustInfo block is inserted just before "</assembly>". A self-closed assembly with no closing
// tag, or an element lacking the level attribute, yields nullopt.
TEST(ExecutionLevel, IsWrittenIntoAManifestInPlaceOrAddedBeforeItsEnd) {
  const std::optional<std::string> edited = with_execution_level(as_invoker_manifest, "requireAdministrator");
  ASSERT_TRUE(edited);
  std::string expected(as_invoker_manifest);
  expected.replace(expected.find("asInvoker"), 9, "requireAdministrator");
  EXPECT_EQ(*edited, expected);

  const std::optional<std::string> added =
      with_execution_level("<assembly><longPathAware>true</longPathAware></assembly>", "highestAvailable");
  ASSERT_TRUE(added);
  EXPECT_TRUE(added->starts_with("<assembly><longPathAware>true</longPathAware><trustInfo")) << *added;
  EXPECT_TRUE(added->ends_with("</trustInfo></assembly>")) << *added;
  EXPECT_EQ(requested_execution_level(*added), "highestAvailable");

  EXPECT_EQ(with_execution_level("<assembly/>", "requireAdministrator"), std::nullopt);
  EXPECT_EQ(with_execution_level("<requestedExecutionLevel uiAccess=\"false\"/></assembly>", "asInvoker"), std::nullopt);
}

// The image carries an optional manifest resource (type manifest, id 1, English US) and always an
// rcdata entry with id 5. The launcher is built with subsystem 2 and the program with 3.
std::string image_with_manifest(std::uint16_t subsystem, std::optional<std::string> manifest) {
  pack::ResourceTable table;
  if (manifest) {
    table.add({resource_id(pack::resource_type_manifest), resource_id(1), resource_id(pack::language_english_us),
               std::move(*manifest), 0});
  }
  table.add({resource_id(pack::resource_type_rcdata), resource_id(5), resource_id(pack::language_neutral), "x", 0});
  return build_executable_image({.subsystem = subsystem, .resources = resources_of(table)});
}

std::string finished_manifest(const std::filesystem::path& output) {
  const pack::PeEditor executable(read_file(output));
  const auto found = executable.resources().find(resource_id(pack::resource_type_manifest), resource_id(1));
  // When there is not exactly one manifest with id 1, the count is returned as text, so a mismatch
  // shows how many were found.
  return found.size() == 1 ? found.front()->data : std::to_string(found.size()) + " manifests";
}

// A program asking for requireAdministrator or highestAvailable has that level written into the
// launcher's manifest. asInvoker, or no manifest at all, leaves the launcher's manifest unchanged.
// A manifest passed with --manifest is used as given, taking precedence over the program's level.
TEST(ExecutionLevel, TheFinishedExecutableAsksForWhatThePackedProgramAsksFor) {
  TemporaryFolder folder;
  write_file(folder / "launcher.exe", image_with_manifest(2, std::string(as_invoker_manifest)));
  write_file(folder / "other.manifest", manifest_asking_for("asInvoker"));
  struct Case {
    const char* description;
    std::optional<std::string> program_manifest;
    std::vector<std::string> options;
    std::string expected_manifest;
  };
  const Case cases[] = {
      {"requireAdministrator", manifest_asking_for("requireAdministrator"), {},
       *with_execution_level(as_invoker_manifest, "requireAdministrator")},
      {"highestAvailable", manifest_asking_for("highestAvailable"), {},
       *with_execution_level(as_invoker_manifest, "highestAvailable")},
      {"asInvoker", manifest_asking_for("asInvoker"), {}, std::string(as_invoker_manifest)},
      {"no manifest", std::nullopt, {}, std::string(as_invoker_manifest)},
      {"a manifest given to the tool wins", manifest_asking_for("requireAdministrator"),
       {"--manifest", (folder / "other.manifest").string()}, manifest_asking_for("asInvoker")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.description);
    // app.exe and out.exe are rewritten on every pass, so each case sees only its own program.
    write_file(folder / "app.exe", image_with_manifest(3, test.program_manifest));
    std::vector<std::string> arguments = {"--quiet", "--launcher", (folder / "launcher.exe").string()};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    arguments.insert(arguments.end(), {"-o", (folder / "out.exe").string(), (folder / "app.exe").string()});
    // run_pack returns the exit code and the error text the tool wrote.
    const PackRun run = run_pack(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(finished_manifest(folder / "out.exe"), test.expected_manifest);
  }

  // A launcher whose manifest cannot take the level is refused with what to do.
  write_file(folder / "bare_launcher.exe", image_with_manifest(2, std::string("<assembly/>")));
  // The bare launcher's "<assembly/>" cannot take a level, since with_execution_level gives
  // nullopt for it. Packing therefore fails with exit code 1, not the usage code, and leaves no
  // output file behind.
  write_file(folder / "app.exe", image_with_manifest(3, manifest_asking_for("requireAdministrator")));
  const PackRun refused = run_pack({"--quiet", "--launcher", (folder / "bare_launcher.exe").string(), "-o",
                                    (folder / "refused.exe").string(), (folder / "app.exe").string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.errors.find("asks for the execution level \"requireAdministrator\""), std::string::npos)
      << refused.errors;
  EXPECT_FALSE(std::filesystem::exists(folder / "refused.exe"));
}

}  // namespace
}  // namespace osvari::testing
