// The application starts as the onefile executable was started: minimized, placed or sized as its
// STARTUPINFO asks, and at its priority class, whether it is a program packed as it is or a main
// library in the launcher's own child.
#include <gtest/gtest.h>

#include "tests/support/launcher_copy.h"
#include "tests/support/onefile_runner.h"

namespace osvari::testing {
namespace {

struct StartCase {
  const char* description;
  std::vector<std::wstring> starter_options;  // start_as_given's options
  std::vector<std::string> expected_lines;    // what --print-start prints
};

TEST(StartupState, TheApplicationIsStartedAsTheExecutableWas) {
  const StartCase cases[] = {
      {"minimized without activation, placed, sized, at idle priority",
       {L"--show", L"7", L"--position", L"10", L"20", L"--size", L"300", L"200", L"--priority", L"0x40"},
       {"show=7 position=10,20 size=300,200", "priority_class=0x40"}},
      {"minimized at below-normal priority",
       {L"--show", L"6", L"--priority", L"0x4000"},
       {"show=6 position=- size=-", "priority_class=0x4000"}},
      {"started plainly", {}, {"show=- position=- size=-", "priority_class=0x20"}},
  };
  const OnefileFixture program(program_attached_data_for({{u"hosted_program.exe", built_library(L"hosted_program.exe")}}));
  const OnefileFixture library({{u"hosted_app.dll", built_library(L"hosted_app.dll")}});
  const std::wstring starter = build_output_directory() + L"\\start_as_given.exe";

  for (const OnefileFixture* onefile : {&program, &library}) {
    const std::wstring temp = onefile->temp_directory().wstring();
    for (const StartCase& test : cases) {
      std::vector<std::wstring> arguments = test.starter_options;
      arguments.insert(arguments.end(), {L"\"" + onefile->launcher() + L"\"", L"--print-start"});
      const ProcessResult result = run_program(starter, arguments, {.environment = {{L"TEMP", temp}, {L"TMP", temp}}});
      EXPECT_EQ(result.exit_code, 0u) << test.description << result.standard_output << result.standard_error;
      EXPECT_EQ(lines_of(result.standard_output), test.expected_lines)
          << test.description << (onefile == &program ? " (program)" : " (main library)");
      EXPECT_TRUE(onefile->unpack_directories().empty()) << test.description;
    }
  }
}

}  // namespace
}  // namespace osvari::testing
