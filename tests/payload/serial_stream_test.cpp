// Attached data that the packing tool made before frame tables: one frame, read in order as
// then, every file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/shared_state.h"
#include "payload/attached_data_reader.h"
#include "payload/unpack.h"
#include "tests/support/launcher_copy.h"
#include "tests/support/onefile_runner.h"
#include "tests/support/payload_builder.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temporary_directory.h"

namespace osvari::testing {
namespace {

// The lines the fixture's large.log was made of, up to its size.
std::string fixture_log() {
  std::string log;
  char line[64];
  for (int i = 0; log.size() < 5 * 1024 * 1024 + 3; ++i) {
    std::snprintf(line, sizeof line, "line %08d of the serial stream fixture\n", i);
    log += line;
  }
  return log;
}

TEST(SerialStream, UnpacksEveryFileAsMadeBeforeFrameTables) {
  const std::string attached =
      read_file(std::filesystem::path(build_output_directory()) / L"serial_stream.attached");
  ASSERT_TRUE(unpack_directory().assign(recording_folder));
  open_attached_data(as_resource(attached));
  WriteQueue queue;
  RecordingDisk disk(2);
  const UnpackFailure failure = unpack_entries(RoleKind::parent, nullptr, queue, disk.writers());
  confirm_attached_data_end();
  close_attached_data();

  EXPECT_EQ(failure.kind, UnpackFailure::Kind::none);
  const auto& files = disk.files();
  ASSERT_EQ(files.size(), 5u);
  EXPECT_EQ(files.at(L"notes.txt"), "Packed by osvari-pack before frame tables: one frame, read in order.\n");
  EXPECT_EQ(files.at(L"empty.bin"), "");
  EXPECT_TRUE(files.at(L"large.log") == fixture_log()) << "large.log differs";
  EXPECT_EQ(files.at(L"importing_app.dll").size(), 86141u);
  EXPECT_EQ(fnv1a_hex(files.at(L"importing_app.dll")), "cfc1cc658bea75b6");
  EXPECT_EQ(files.at(L"imported_value.dll").size(), 85800u);
  EXPECT_EQ(fnv1a_hex(files.at(L"imported_value.dll")), "236a4a5e4342fcb2");
}

}  // namespace
}  // namespace osvari::testing
