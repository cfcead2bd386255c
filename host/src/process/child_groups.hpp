#pragma once
// The process groups of the children that end with the host. A group is numbered by its leader's pid, and
// the system may give that number to a new process once the leader has been reaped. So a group is
// signalled only while it is listed here, and its leader is taken off the list before anyone reaps it:
// a reaped child's number is never signalled again.
#include <sys/types.h>

#include <expected>
#include <optional>

namespace morvo::process {

// Lists the group led by a child that has not been reaped.
void list_group(pid_t leader);

// Sends the signal to the listed group; false when it is not listed (its leader was reaped).
bool signal_group(pid_t leader, int signal);

// Kills every listed group. For a host that is about to end.
void end_all_groups();

// Waits until the leader has ended, takes its group off the list (killing whatever is left in the group
// when `end_members` is set) and reaps the leader. Answers the wait status, or the error number when the
// leader could not be waited for (it is then unlisted all the same).
std::expected<int, int> reap_leader(pid_t leader, bool end_members);

// As reap_leader without waiting: nothing while the leader still runs. When the members are not ended,
// `before_reap` (if given) is called with the ended leader's pid before it is reaped.
std::expected<std::optional<int>, int> try_reap_leader(pid_t leader, bool end_members,
                                                       void (*before_reap)(pid_t) = nullptr);

}  // namespace morvo::process
