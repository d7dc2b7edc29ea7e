// The bytes of one made-folder record: the folder's identity, then its path in UTF-16 little
// endian, with no terminator. Pure, so that the reader can be fuzzed on any host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"

namespace osvari {

inline constexpr std::size_t record_identity_bytes = 12;  // volume serial, then file index
// The unpack directory's 4096 units and the "\\?\UNC\" form's prefix: longer paths are
// recorded without one, as older launchers recorded every folder.
inline constexpr std::size_t record_path_capacity = 4104;
inline constexpr std::size_t record_capacity = record_identity_bytes + 2 * record_path_capacity;

struct MadeFolderRecord {
  FileIdentity identity;  // none (all zero) before the folder exists
  std::wstring path;      // the "\\?\" form; empty in a record an older launcher wrote

  [[nodiscard]] bool is_about_to_be_made() const { return identity == FileIdentity{}; }
};

std::vector<unsigned char> encode_made_folder_record(const MadeFolderRecord& record);
// No value for bytes that are no record: shorter than an identity, or a path of odd length.
std::optional<MadeFolderRecord> decode_made_folder_record(std::span<const unsigned char> bytes);

}  // namespace osvari
