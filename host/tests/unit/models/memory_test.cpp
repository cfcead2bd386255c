/*
 * Checks the rounding of byte counts to whole GiB at its edges, then holds the reported machine
 * memory to the same rounding of the kernel's MemTotal.
 */
#include "dispatch/commands.hpp"
#include "models/system_memory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(SystemMemory, RoundsToWholeGibibytesHalvesAwayFromZero) {
  EXPECT_EQ(morvo::round_to_gibibytes(8 * kGiB), 8u);
  EXPECT_EQ(morvo::round_to_gibibytes(17 * kGiB + kGiB / 2), 18u);
  EXPECT_EQ(morvo::round_to_gibibytes(17 * kGiB + kGiB / 2 - 1), 17u);
  EXPECT_EQ(morvo::round_to_gibibytes(kGiB / 2), 1u);
  EXPECT_EQ(morvo::round_to_gibibytes(kGiB / 2 - 1), 0u);
  EXPECT_EQ(morvo::round_to_gibibytes(0), 0u);
  // One byte short of 2^34 GiB, so it rounds up; adding half a GiB before dividing would wrap to
  // 0.
  EXPECT_EQ(morvo::round_to_gibibytes(~std::uint64_t{0}), std::uint64_t{1} << 34);
}

TEST(SystemMemory, AgreesWithTheKernelsOwnTotal) {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemTotal:") break;
  }
  ASSERT_EQ(key, "MemTotal:");
  // MemTotal is in KiB, hence the factor.
  EXPECT_EQ(morvo::system_memory_gb(), morvo::round_to_gibibytes(kib * 1024));
  EXPECT_GT(morvo::system_memory_gb(), 0u);
}

}  // namespace
