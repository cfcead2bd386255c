#pragma once
// The process groups a child leaves running on purpose (the browser agent's session daemons) once the child
// itself has been reaped. They end with the host: asked first, then killed after a grace period.
//
// A group's number is its leader's pid, which the system may hand to a new process once the group is empty.
// So each kept group holds a pidfd of every member it had while its leader was still unreaped; the group is
// signalled as a whole only while one of those members is alive and still in it (the number is then the
// group's), and the members themselves are signalled through their pidfds, which can never reach a stranger.
#include <sys/types.h>

#include <chrono>

namespace morvo::process {

// Records the members of the group led by `leader`, other than the leader. Call after the leader has ended
// and before it is reaped.
void keep_group(pid_t leader);

// Sends SIGTERM to every kept group, waits up to `grace` for them to end, then sends SIGKILL to what is
// left. Safe to call more than once and from any thread.
void end_kept_groups(std::chrono::milliseconds grace);

}  // namespace morvo::process
