#include "shell/freed_memory.hpp"

#include <dlfcn.h>

namespace morvo::shell {

bool keep_freed_memory_longer() {
  // The allocator's own setting, looked up rather than linked: a WebKit without it must still start.
  auto* kept = static_cast<std::uint64_t*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"));
  auto* look = static_cast<double*>(::dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
  if (!kept || !look) return false;
  if (*kept < kFreedMemoryKeptNanoseconds) *kept = kFreedMemoryKeptNanoseconds;
  if (*look < kFreedMemoryLookMilliseconds) *look = kFreedMemoryLookMilliseconds;
  return true;
}

}  // namespace morvo::shell
