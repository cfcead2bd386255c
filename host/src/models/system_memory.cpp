/*
 * Reports the machine's total RAM in gibibytes; totalram counts units of mem_unit bytes, and a
 * failed query gives 0.
 */
#include "models/system_memory.hpp"

#include "dispatch/commands.hpp"

#include <sys/sysinfo.h>

namespace morvo {

std::uint64_t system_memory_gb() {
  struct sysinfo info{};
  if (::sysinfo(&info) != 0) return 0;
  return round_to_gibibytes(static_cast<std::uint64_t>(info.totalram) * info.mem_unit);
}

}  // namespace morvo
