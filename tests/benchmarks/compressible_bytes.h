// Bytes with two bits of entropy each: four letters from a congruential generator. They
// compress about four to one, like real applications, and differ for each seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace osvari::benchmark {

inline std::string compressible_bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>('a' + (state >> 30));
  }
  return bytes;
}

}  // namespace osvari::benchmark
