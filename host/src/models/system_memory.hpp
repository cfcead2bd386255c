#pragma once
#include <cstdint>

namespace morvo {

// Bytes in whole gibibytes, halves rounded away from zero.
constexpr std::uint64_t round_to_gibibytes(std::uint64_t bytes) {
  constexpr std::uint64_t gib = std::uint64_t{1} << 30;
  return bytes / gib + (bytes % gib >= gib / 2 ? 1 : 0);
}

}  // namespace morvo
