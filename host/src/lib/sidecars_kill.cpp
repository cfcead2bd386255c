#include "lib/sidecars.hpp"

#include <signal.h>

namespace morvo {

void Sidecars::kill_all() {
  std::lock_guard lock(mutex);
  if (poisoned) return;
  for (const auto& [name, pid] : children) {
    (void)name;
    ::kill(pid, SIGKILL);  // a child that already ended is not an error here
  }
}

}  // namespace morvo
