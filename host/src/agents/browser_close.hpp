#pragma once
// The browser session's close at shut-down runs on a detached thread. Children that end with the host would
// be killed mid-close when the process exits, leaving the browser running, so the exit waits for it, bounded.
#include <chrono>

namespace morvo::agentcli {

// Runs close_browser on a detached thread of its own; throws std::system_error when no thread can be made.
void start_close();

// Waits until no close started by start_close is still running, or the bound has passed.
void await_close(std::chrono::milliseconds bound);

}  // namespace morvo::agentcli
