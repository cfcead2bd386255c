#pragma once
// The host asked to terminate (SIGTERM, or SIGINT from a terminal) takes its children with it: every group
// that ends with the host is killed first, then the host ends by the same signal, as it would have without
// us.
namespace morvo::process {

// Installs the handlers, except for a signal the host was started with ignored. Call once, early, from the
// main thread.
void end_children_on_termination();

}  // namespace morvo::process
