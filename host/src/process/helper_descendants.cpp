#include "process/helper_descendants.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace morvo::process {

namespace {

constexpr const char* kMarkName = "MORVO_HELPER_OF=";
// Rounds of SIGKILL: a daemon may fork while it is asked to end; its children are found in the next round.
constexpr int kKillRounds = 20;

struct Entry {
  pid_t pid = -1;
  pid_t parent = -1;
  char state = '?';
  unsigned long long started = 0;  // in clock ticks after boot: with the pid, names one process for good
};

bool read_entry(pid_t pid, Entry& entry) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  // The command name may hold spaces and parentheses; the fields after it start past the last ')'.
  const char* close = n > 0 ? std::strrchr(text, ')') : nullptr;
  if (close == nullptr) return false;
  entry.pid = pid;
  // Fields 3 and 4, then 22 (the start time): 17 fields are skipped between them.
  return std::sscanf(close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                     &entry.state, &entry.parent, &entry.started) == 3;
}

std::vector<Entry> process_table() {
  std::vector<Entry> table;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return table;
  while (dirent* item = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (end == item->d_name || *end != '\0') continue;
    Entry entry;
    if (read_entry(static_cast<pid_t>(pid), entry)) table.push_back(entry);
  }
  ::closedir(dir);
  return table;
}

// Whether the environment the process was started with holds the mark. A process whose environment can't
// be read (one that made itself undumpable) counts only through a marked ancestor.
bool carries(pid_t pid, const std::string& mark) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\0', at), text.size());
    if (text.compare(at, end - at, mark) == 0) return true;
    at = end + 1;
  }
  return false;
}

struct Held {
  pid_t pid;
  int pidfd;
};

// The marked descendants of this process that have not ended, each held by a pidfd opened while the pid
// was still the one the table named.
std::vector<Held> marked_descendants() {
  const std::string mark = helper_mark();
  const auto table = process_table();
  std::multimap<pid_t, const Entry*> children;
  for (const auto& entry : table) children.emplace(entry.parent, &entry);
  std::vector<Held> found;
  std::vector<std::pair<pid_t, bool>> pending = {{::getpid(), false}};
  while (!pending.empty()) {
    const auto [parent, parent_marked] = pending.back();
    pending.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      const Entry& child = *it->second;
      const bool marked = parent_marked || carries(child.pid, mark);
      pending.emplace_back(child.pid, marked);
      if (!marked || child.state == 'Z') continue;
      const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));
      if (pidfd < 0) continue;
      Entry now;
      if (read_entry(child.pid, now) && now.started == child.started) {
        found.push_back({child.pid, pidfd});
      } else {
        ::close(pidfd);
      }
    }
  }
  return found;
}

void signal_all(const std::vector<Held>& held, int signal) {
  for (const auto& each : held) ::syscall(SYS_pidfd_send_signal, each.pidfd, signal, nullptr, 0);
}

// Each pidfd becomes readable as its process ends, so the wait ends with the last of them.
void wait_all(const std::vector<Held>& held, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (const auto& each : held) {
    pollfd exit_event{each.pidfd, POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (::poll(&exit_event, 1, static_cast<int>(std::max<long>(left.count(), 0))) >= 0 || errno != EINTR) break;
    }
  }
}

void close_all(std::vector<Held>& held) {
  for (const auto& each : held) ::close(each.pidfd);
  held.clear();
}

}  // namespace

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

std::string helper_mark() { return kMarkName + std::to_string(::getpid()); }

void end_helper_descendants(std::chrono::milliseconds grace) {
  static std::mutex one_at_a_time;
  std::lock_guard lock(one_at_a_time);
  auto held = marked_descendants();
  if (held.empty()) return;
  signal_all(held, SIGTERM);
  wait_all(held, grace);
  close_all(held);
  for (int round = 0; round < kKillRounds; ++round) {
    held = marked_descendants();
    if (held.empty()) return;
    signal_all(held, SIGKILL);
    wait_all(held, grace);
    close_all(held);
  }
}

}  // namespace morvo::process
