#pragma once
// Test-only: --test-memory-gb=N makes the total-memory command answer N, so the window tests take the same
// local model route on every machine whatever memory it has.
#include "shell/app.hpp"

#include <cstdint>

namespace morvo::shell {

using CommandHandler = decltype(AppParts::commands);

CommandHandler with_fixed_memory(CommandHandler next, std::uint64_t gigabytes);

}  // namespace morvo::shell
