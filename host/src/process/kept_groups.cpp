#include "process/kept_groups.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace morvo::process {

namespace {

struct Member {
  pid_t pid = -1;
  int pidfd = -1;
};

struct KeptGroup {
  pid_t leader = -1;
  std::vector<Member> members;
};

std::mutex& kept_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<KeptGroup>& kept() {
  static auto* groups = new std::vector<KeptGroup>;
  return *groups;
}

// The process group of `pid`, read from /proc (the fifth field of stat); -1 when it is gone.
pid_t group_of(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "re");
  if (file == nullptr) return -1;
  char text[1024] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  // The command name may hold spaces and parentheses; the fields after it start past the last ')'.
  const char* close = std::strrchr(text, ')');
  if (n == 0 || close == nullptr) return -1;
  char state = 0;
  int parent = 0, group = -1;
  if (std::sscanf(close + 1, " %c %d %d", &state, &parent, &group) != 3) return -1;
  return group;
}

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool alive(int pidfd) {
  pollfd exit_event{pidfd, POLLIN, 0};
  return ::poll(&exit_event, 1, 0) == 0;
}

void send(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0); }

// Drops the groups none of whose members is alive any more.
void prune() {
  auto& groups = kept();
  std::erase_if(groups, [](KeptGroup& group) {
    std::erase_if(group.members, [](const Member& member) {
      if (alive(member.pidfd)) return false;
      ::close(member.pidfd);
      return true;
    });
    return group.members.empty();
  });
}

void signal_kept(int signal) {
  for (const auto& group : kept()) {
    bool group_signalled = false;
    for (const auto& member : group.members) {
      if (!alive(member.pidfd)) continue;
      send(member.pidfd, signal);
      // While a member lives in it, the group's number cannot belong to anyone else: this reaches what the
      // members started after the leader ended.
      if (!group_signalled && ::getpgid(member.pid) == group.leader && alive(member.pidfd)) {
        ::kill(-group.leader, signal);
        group_signalled = true;
      }
    }
  }
}

}  // namespace

void keep_group(pid_t leader) {
  KeptGroup group{leader, {}};
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0' || pid == leader) continue;
      if (group_of(static_cast<pid_t>(pid)) != leader) continue;
      const int pidfd = open_pidfd(static_cast<pid_t>(pid));
      // Still in the group once its pidfd is held: the pidfd is then surely the member's.
      if (pidfd >= 0 && group_of(static_cast<pid_t>(pid)) == leader) group.members.push_back({static_cast<pid_t>(pid), pidfd});
      else if (pidfd >= 0) ::close(pidfd);
    }
    ::closedir(dir);
  }
  std::lock_guard lock(kept_mutex());
  prune();
  if (!group.members.empty()) kept().push_back(std::move(group));
}

void end_kept_groups(std::chrono::milliseconds grace) {
  std::lock_guard lock(kept_mutex());
  prune();
  if (kept().empty()) return;
  signal_kept(SIGTERM);
  // Each member's pidfd becomes readable as it ends, so the wait ends with the last of them.
  const auto until = std::chrono::steady_clock::now() + grace;
  for (const auto& group : kept()) {
    for (const auto& member : group.members) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd exit_event{member.pidfd, POLLIN, 0};
      while (::poll(&exit_event, 1, static_cast<int>(std::max<long>(left.count(), 0))) < 0 && errno == EINTR) {
      }
    }
  }
  signal_kept(SIGKILL);
  prune();
}

}  // namespace morvo::process
