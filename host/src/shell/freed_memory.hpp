// WebKit's allocator gives memory freed in a process back to the system once it has gone unused for 0.3 s.
// A page showing a streamed reply frees and takes again the same memory many times a second, and each time
// it is given back the system flushes it from every core's address cache and must fault it in afresh.
// Measured in the real window against a local model on two cores, that churn was about half of the page
// process's time while the reply streamed (its CPU per 600-token reply, no text drawn: 2.1 s, 1.2 s with
// memory kept 10 s). Freed memory now goes back after 10 s unused; an idle page still gives all of it back.
// The allocator looks for memory to give back once a second rather than ten times: with memory kept longer
// it looked ten times a second at pages not yet due, which cost the idle home view's animated background
// more than it saved (program and page 7.1-7.5 % of a core against 6.6 %; once a second, 5.8-6.7 %).
#pragma once

#include <cstdint>

namespace morvo::shell {

inline constexpr std::uint64_t kFreedMemoryKeptNanoseconds = 10'000'000'000ull;
inline constexpr double kFreedMemoryLookMilliseconds = 1'000.0;

/**
 * Makes this process's WebKit allocator keep freed memory for kFreedMemoryKeptNanoseconds before giving it
 * back, looking for such memory every kFreedMemoryLookMilliseconds. Answers false where the loaded WebKit
 * has no such settings (the process then runs as it would).
 */
bool keep_freed_memory_longer();

}  // namespace morvo::shell
