#include "process/spawn.hpp"

#include "process/child_groups.hpp"
#include "process/helper_descendants.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

extern char** environ;

namespace morvo::process {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Pipes are made close-on-exec at once so that a child started by another thread at the same moment
// cannot inherit them. Descriptors 0 to 2 are moved up (a host started with a closed standard stream would
// otherwise hand them out) so that placing them in the child never overwrites one another.
int lift_above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

bool make_pipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  ends[0] = lift_above_standard(ends[0]);
  ends[1] = lift_above_standard(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    const int saved = errno;
    close_fd(ends[0]);
    close_fd(ends[1]);
    errno = saved;
    return false;
  }
  return true;
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The read end of a pipe whose write end only the host holds: it reads end of file once the host is gone,
// whichever way it went. -1 when the pipe could not be made.
int host_lifeline() {
  static int read_end = [] {
    int ends[2];
    if (!make_pipe(ends)) return -1;
    return ends[0];  // the write end stays open, unused, for the life of the host
  }();
  return read_end;
}

// Closes every descriptor from `first` on except `keep`.
void close_from(int first, int keep, int max_fd) {
  auto close_span = [max_fd](int from, int to) {
    if (from > to) return;
    if (::close_range(static_cast<unsigned>(from), static_cast<unsigned>(to), 0) == 0) return;
    for (int fd = from; fd <= to && fd < max_fd; ++fd) ::close(fd);
  };
  constexpr int kLast = std::numeric_limits<int>::max();
  if (keep < first) {
    close_span(first, kLast);
    return;
  }
  close_span(first, keep - 1);
  close_span(keep + 1, kLast);
}

// Everything below runs in the forked child before it becomes the program, so it may only use calls that
// are safe after a fork in a threaded process: no allocation, no locks, no stdio.
struct ChildPlan {
  pid_t host = -1;
  std::array<Stream, 3> kinds{};
  std::array<int, 3> ends{-1, -1, -1};
  int report = -1;  // the error pipe's write end: the errno of a failed start
  int lifeline = -1;
  bool ends_with_host = false;
  std::optional<rlim_t> address_space_limit;
  int max_fd = 1024;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* const* candidates = nullptr;  // full paths to try in order, null-terminated
};

[[noreturn]] void watch_host(int lifeline, int max_fd) {
  ::prctl(PR_SET_NAME, "morvo-watch", 0, 0, 0);
  close_from(0, lifeline, max_fd);
  char byte;
  for (;;) {
    const ssize_t n = ::read(lifeline, &byte, 1);
    if (n == 0) break;  // the host is gone
    if (n < 0 && errno != EINTR) ::_exit(0);
  }
  ::kill(0, SIGKILL);
  ::_exit(0);
}

[[noreturn]] void fail_start(int report, int error_number) {
  while (::write(report, &error_number, sizeof error_number) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void become_program(const ChildPlan& plan) {
  ::setpgid(0, 0);
  if (plan.ends_with_host) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The host may have died before the death signal was armed; then nobody would ever send it.
    if (::getppid() != plan.host) ::_exit(127);
  }
  if (plan.lifeline >= 0) {
    const pid_t watcher = ::_Fork();
    if (watcher == 0) watch_host(plan.lifeline, plan.max_fd);
  }
  if (plan.address_space_limit) {
    const rlimit bound{*plan.address_space_limit, *plan.address_space_limit};
    const rlimit no_core{0, 0};
    if (::setrlimit(RLIMIT_AS, &bound) != 0) fail_start(plan.report, errno);
    ::setrlimit(RLIMIT_CORE, &no_core);
  }
  for (int i = 0; i < 3; ++i) {
    switch (plan.kinds[i]) {
      case Stream::null_device: {
        const int fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
        if (fd < 0) fail_start(plan.report, errno);
        if (fd != i) {
          if (::dup2(fd, i) < 0) fail_start(plan.report, errno);
          ::close(fd);
        }
        break;
      }
      case Stream::pipe:
        if (::dup2(plan.ends[i], i) < 0) fail_start(plan.report, errno);
        break;
      case Stream::inherit:
        break;
    }
  }
  // Whatever the host or its libraries opened without close-on-exec stays behind.
  close_from(3, plan.report, plan.max_fd);

  // The host's handlers must not run here, and SIGPIPE goes back to its default; then the signals the
  // parent blocked around the fork are let through.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    struct sigaction current{};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                         (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (handled || (signal == SIGPIPE && current.sa_handler == SIG_IGN)) {
      struct sigaction fallback{};
      fallback.sa_handler = SIG_DFL;
      ::sigaction(signal, &fallback, nullptr);
    }
  }
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // As a shell looks a program up: a candidate that cannot be run is skipped, and "permission denied"
  // wins over "not found" when nothing could be run.
  int error_number = ENOENT;
  bool denied = false;
  for (const char* const* path = plan.candidates; *path; ++path) {
    ::execve(*path, plan.argv, plan.envp);
    error_number = errno;
    if (error_number == EACCES) {
      denied = true;
    } else if (error_number != ENOENT && error_number != ENOTDIR && error_number != ELOOP &&
               error_number != ENAMETOOLONG) {
      break;
    }
  }
  fail_start(plan.report, denied ? EACCES : error_number);
}

std::vector<std::string> candidate_paths(const std::string& program, bool search_path) {
  if (!search_path || program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', begin);
    const std::string dir = dirs.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return candidates;
}

}  // namespace

std::string system_error_text(int error_number) {
  std::array<char, 256> buffer{};
  const char* text = ::strerror_r(error_number, buffer.data(), buffer.size());
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current{};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
  });
}

std::expected<Spawned, std::string> spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(system_error_text(ENOENT));
  for (const auto& arg : argv) {
    // The system would silently cut the argument there.
    if (arg.find('\0') != std::string::npos) return std::unexpected(std::string("an argument contains a NUL character"));
  }

  // Child end, parent end, for stdin, stdout, stderr.
  std::array<std::array<int, 2>, 3> ends{{{-1, -1}, {-1, -1}, {-1, -1}}};
  int report[2] = {-1, -1};
  auto close_all = [&] {
    for (auto& pair : ends) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
    close_fd(report[0]);
    close_fd(report[1]);
  };
  ChildPlan plan;
  plan.kinds = {options.input, options.output, options.error};
  for (int i = 0; i < 3; ++i) {
    if (plan.kinds[i] != Stream::pipe) continue;
    int fds[2];
    if (!make_pipe(fds)) {
      const int saved = errno;
      close_all();
      return std::unexpected(system_error_text(saved));
    }
    // fds[0] reads, fds[1] writes: the child reads its input and writes its output.
    ends[i] = i == 0 ? std::array<int, 2>{fds[0], fds[1]} : std::array<int, 2>{fds[1], fds[0]};
    plan.ends[i] = ends[i][0];
  }
  if (!make_pipe(report)) {
    const int saved = errno;
    close_all();
    return std::unexpected(system_error_text(saved));
  }

  std::vector<char*> raw_argv;
  for (const auto& arg : argv) raw_argv.push_back(const_cast<char*>(arg.c_str()));
  raw_argv.push_back(nullptr);
  const auto paths = candidate_paths(argv.front(), options.search_path);
  std::vector<const char*> raw_paths;
  for (const auto& path : paths) raw_paths.push_back(path.c_str());
  raw_paths.push_back(nullptr);

  plan.host = ::getpid();
  plan.report = report[1];
  plan.lifeline = options.group_ends_with_host ? host_lifeline() : -1;
  plan.ends_with_host = options.ends_with_host;
  plan.address_space_limit = options.address_space_limit;
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  plan.max_fd = open_max > 0 && open_max < (1 << 20) ? static_cast<int>(open_max) : (1 << 20);
  plan.argv = raw_argv.data();
  // A helper that ends with the host is marked as its own, and so is all it starts, however far it strays
  // from the host's tree of groups (helper_descendants.hpp).
  const std::string mark = helper_mark();
  std::vector<char*> raw_env;
  if (options.ends_with_host) {
    const std::string_view name(mark.data(), mark.find('=') + 1);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (!std::string_view(*entry).starts_with(name)) raw_env.push_back(*entry);
    }
    raw_env.push_back(const_cast<char*>(mark.c_str()));
    raw_env.push_back(nullptr);
  }
  plan.envp = options.ends_with_host ? raw_env.data() : environ;
  plan.candidates = raw_paths.data();

  // No handler of the host may run in the child before it has reset them.
  sigset_t all, previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::_Fork();
  if (pid == 0) become_program(plan);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  for (auto& pair : ends) close_fd(pair[0]);
  close_fd(report[1]);
  if (pid < 0) {
    close_all();
    return std::unexpected(system_error_text(fork_error));
  }

  // End of file: the program is running (the pipe closed on exec). A number: why it could not start.
  int child_error = 0;
  std::size_t got = 0;
  while (got < sizeof child_error) {
    const ssize_t n = ::read(report[0], reinterpret_cast<char*>(&child_error) + got, sizeof child_error - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close_fd(report[0]);
  if (got == sizeof child_error) {
    ::kill(-pid, SIGKILL);  // the watcher, if one was started; the child is not reaped yet
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_all();
    return std::unexpected(system_error_text(child_error));
  }
  if (options.ends_with_host) list_group(pid);

  Spawned child;
  child.pid = pid;
  child.input = ends[0][1];
  child.output = ends[1][1];
  child.error = ends[2][1];
  for (int fd : {child.input, child.output, child.error}) {
    if (fd >= 0) set_nonblocking(fd);
  }
  return child;
}

}  // namespace morvo::process
