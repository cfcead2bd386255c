#include "models/sidecars.hpp"

#include <signal.h>

namespace morvo {

std::expected<Sidecars::Lock, std::string> Sidecars::lock() {
  Lock held(*this);
  if (poisoned_) return std::unexpected(kPoisonedLockText);
  return held;
}

void Sidecars::kill_all() {
  auto held = lock();
  if (!held) return;
  for (const auto& [name, pid] : held->children()) {
    (void)name;
    ::kill(pid, SIGKILL);  // a child that already ended is not an error here
  }
}

}  // namespace morvo
