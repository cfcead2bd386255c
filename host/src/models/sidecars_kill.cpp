#include "models/sidecars.hpp"

namespace morvo {

std::expected<Sidecars::Lock, std::string> Sidecars::lock() {
  Lock held(*this);
  if (poisoned_) return std::unexpected(kPoisonedLockText);
  return held;
}

void Sidecars::kill_all() {
  auto held = lock();
  if (!held) return;
  for (const auto& [name, child] : held->children()) {
    (void)name;
    child->kill();  // a child that already ended was reaped and is not signalled
  }
}

}  // namespace morvo
