/*
 * Turns a MadeFolderRecord into its stored bytes and back. The twelve identity bytes are copied as
 * they lie in memory (volume, then index), and each path unit follows as two bytes, low byte
 * first; the decoder takes any even number of path bytes after the identity.
 */
#include "launcher/finish/made_folder_record_format.h"

#include <cstring>

namespace osvari {

std::vector<unsigned char> encode_made_folder_record(const MadeFolderRecord& record) {
  // A path longer than record_path_capacity is written as none, leaving only the 12 identity
  // bytes, the form older launchers wrote.
  const std::size_t path_units = record.path.size() <= record_path_capacity ? record.path.size() : 0;
  std::vector<unsigned char> bytes(record_identity_bytes + 2 * path_units);
  std::memcpy(bytes.data(), &record.identity.volume, 4);
  std::memcpy(bytes.data() + 4, &record.identity.index, 8);
  for (std::size_t i = 0; i < path_units; ++i) {
    const auto unit = static_cast<std::uint16_t>(record.path[i]);
    bytes[record_identity_bytes + 2 * i] = static_cast<unsigned char>(unit & 0xFF);
    bytes[record_identity_bytes + 2 * i + 1] = static_cast<unsigned char>(unit >> 8);
  }
  return bytes;
}

std::optional<MadeFolderRecord> decode_made_folder_record(std::span<const unsigned char> bytes) {
  if (bytes.size() < record_identity_bytes || (bytes.size() - record_identity_bytes) % 2 != 0) return std::nullopt;
  MadeFolderRecord record;
  std::memcpy(&record.identity.volume, bytes.data(), 4);
  std::memcpy(&record.identity.index, bytes.data() + 4, 8);
  for (std::size_t i = record_identity_bytes; i < bytes.size(); i += 2) {
    record.path.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return record;
}

}  // namespace osvari
