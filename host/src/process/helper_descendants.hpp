#pragma once
// What the host's helper programs leave running ends with the host, a daemon that left its group and
// session included. The host is made the reaper of its orphaned descendants, so such a daemon stays in the
// host's tree instead of passing to init; every helper that spawn starts to end with the host carries a
// mark naming this host in its environment, and at exit whatever carries it, or descends from what does,
// is asked to end, then killed. What the host hands to the desktop to outlive it (the browser xdg-open
// starts) carries no mark and is left running.
#include <chrono>
#include <string>

namespace morvo::process {

// Orphaned descendants re-parent to the host from now on. Call once, early, from the main thread.
void adopt_orphans();

// "MORVO_HELPER_OF=<pid of this process>", the environment entry of the helpers spawn starts.
std::string helper_mark();

// SIGTERM to every marked descendant still running, up to `grace` for them to end, then SIGKILL to what is
// left, again while new ones appear. Safe to call more than once and from any thread.
void end_helper_descendants(std::chrono::milliseconds grace);

}  // namespace morvo::process
