/*
 * Keeps a mutex-guarded set of leader pids and signals whole groups by passing kill the negated
 * pid. Ending takes two steps: waitid with WNOWAIT notices the exit but leaves a zombie that holds
 * the pid, then the leader is unlisted and waitpid collects it.
 */
#include "process/child_groups.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace morvo::process {

namespace {

// Never destroyed: reaper threads may still unlist a group while the process runs its exit handlers.
std::mutex& groups_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::set<pid_t>& groups() {
  static auto* listed = new std::set<pid_t>;
  return *listed;
}

void unlist(pid_t leader, bool end_members) {
  std::lock_guard lock(groups_mutex());
  // The leader has ended but is not reaped, so the group number still belongs to it.
  if (groups().erase(leader) > 0 && end_members) ::kill(-leader, SIGKILL);
}

std::expected<int, int> reap(pid_t leader) {
  int status = 0;
  while (::waitpid(leader, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

}  // namespace

void list_group(pid_t leader) {
  std::lock_guard lock(groups_mutex());
  groups().insert(leader);
}

// The lock is held across the check and the kill, so no reaper can unlist and reap the leader in
// between. True means the group was listed, not that the signal was delivered.
bool signal_group(pid_t leader, int signal) {
  std::lock_guard lock(groups_mutex());
  if (!groups().contains(leader)) return false;
  ::kill(-leader, signal);
  return true;
}

void end_all_groups() {
  std::lock_guard lock(groups_mutex());
  for (pid_t leader : groups()) ::kill(-leader, SIGKILL);
}

std::expected<int, int> reap_leader(pid_t leader, bool end_members) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      // Saved first, since the locking and erasing in unlist may change errno.
      const int error_number = errno;
      unlist(leader, false);
      return std::unexpected(error_number);
    }
  }
  unlist(leader, end_members);
  return reap(leader);
}

std::expected<std::optional<int>, int> try_reap_leader(pid_t leader, bool end_members,
                                                       void (*before_reap)(pid_t)) {
  siginfo_t info{};
  info.si_pid = 0;
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  // With WNOHANG, waitid also succeeds when nothing has ended; si_pid still being zero tells the
  // two apart. in_place builds a success that holds an empty optional.
  if (info.si_pid == 0) return std::expected<std::optional<int>, int>(std::in_place);
  unlist(leader, end_members);
  if (!end_members && before_reap != nullptr) before_reap(leader);
  auto status = reap(leader);
  if (!status) return std::unexpected(status.error());
  return std::optional<int>(*status);
}

}  // namespace morvo::process
