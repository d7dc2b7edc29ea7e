// Writing the frame table (payload/frame_table.h) before the independent frames of the entries.
#pragma once

#include <string>

#include "payload/frame_table.h"

namespace osvari::pack {

// The skippable frame that holds the table, with its records as given. Throws CompressionError
// when the table has no frame or more than max_frame_count.
std::string frame_table_frame(const FrameTable& table);

}  // namespace osvari::pack
