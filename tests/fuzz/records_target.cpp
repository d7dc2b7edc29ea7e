// The two records the launcher reads back from places others can write: a made-folder record
// from the user's registry (first byte even) and the cache index from the attached data (first
// byte odd). Whatever a record reads as must write back to the very bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "launcher/finish/made_folder_record_format.h"
#include "payload/cache_index.h"
#include "payload/entry_name.h"
#include "tools/pack/attached_data/cache_index_writer.h"

namespace {

void check_made_folder_record(const std::uint8_t* data, std::size_t size) {
  const std::optional<osvari::MadeFolderRecord> record = osvari::decode_made_folder_record({data, size});
  const bool is_record = size >= osvari::record_identity_bytes && (size - osvari::record_identity_bytes) % 2 == 0;
  if (record.has_value() != is_record) std::abort();
  if (!record) return;
  if (record->path.size() != (size - osvari::record_identity_bytes) / 2) std::abort();
  // A path past the capacity is written without it, as older launchers wrote every record.
  const std::size_t kept = record->path.size() <= osvari::record_path_capacity ? size : osvari::record_identity_bytes;
  const std::vector<unsigned char> written = osvari::encode_made_folder_record(*record);
  if (written.size() != kept || std::memcmp(written.data(), data, kept) != 0) std::abort();
}

void check_cache_index(const std::uint8_t* data, std::size_t size) {
  const osvari::CacheIndexResult result = osvari::read_cache_index(data, size);
  if (result.status != osvari::CacheIndexStatus::present) return;
  const osvari::CacheIndex& index = result.index;
  if (index.id.size() != osvari::cache_id_digits || index.entries.empty()) std::abort();
  std::vector<osvari::pack::IndexedEntry> entries;
  for (const osvari::CacheIndexEntry& entry : index.entries) {
    if (!osvari::is_safe_entry_name(entry.name)) std::abort();
    entries.push_back({std::u16string(entry.name.begin(), entry.name.end()), entry.size});
  }
  const std::string frame = osvari::pack::cache_index_frame(std::string(index.id.begin(), index.id.end()), entries);
  if (frame.size() > size || std::memcmp(frame.data(), data, frame.size()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    check_made_folder_record(data + 1, size - 1);
  } else {
    check_cache_index(data + 1, size - 1);
  }
  return 0;
}
