#include "process/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>

extern char** environ;

namespace morvo::process {

namespace {

using Clock = std::chrono::steady_clock;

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

// Waits for a child that has been killed or has ended; the only error worth retrying is an interruption.
void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

struct Sink {
  int fd = -1;
  std::string* text = nullptr;
  bool* truncated = nullptr;
  std::optional<std::string>* read_error = nullptr;
  std::size_t limit = 0;

  // Reads what is there now, a bounded amount so that a child that never stops writing cannot keep the
  // caller from checking the clock. Returns false once the stream has ended (end of file or an error).
  bool pump(std::vector<char>& buffer) {
    for (int round = 0; round < 16; ++round) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0) {
        const std::size_t room = limit > text->size() ? limit - text->size() : 0;
        const std::size_t kept = std::min(room, static_cast<std::size_t>(n));
        text->append(buffer.data(), kept);
        if (kept < static_cast<std::size_t>(n)) *truncated = true;
        continue;
      }
      if (n == 0) {
        close_fd(fd);
        return false;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      *read_error = system_error_text(errno);
      close_fd(fd);
      return false;
    }
    return true;
  }
};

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
  const std::array<Stream, 3> kinds{options.input, options.output, options.error};
  auto close_all = [&] {
    for (auto& pair : ends) {
      close_fd(pair[0]);
      close_fd(pair[1]);
    }
  };
  for (int i = 0; i < 3; ++i) {
    if (kinds[i] != Stream::pipe) continue;
    int fds[2];
    if (!make_pipe(fds)) {
      const int saved = errno;
      close_all();
      return std::unexpected(system_error_text(saved));
    }
    // fds[0] reads, fds[1] writes: the child reads its input and writes its output.
    ends[i] = i == 0 ? std::array<int, 2>{fds[0], fds[1]} : std::array<int, 2>{fds[1], fds[0]};
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  for (int i = 0; i < 3; ++i) {
    switch (kinds[i]) {
      case Stream::null_device:
        ::posix_spawn_file_actions_addopen(&actions, i, "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stream::pipe:
        ::posix_spawn_file_actions_adddup2(&actions, ends[i][0], i);
        break;
      case Stream::inherit:
        break;
    }
  }
  // Whatever the host or its libraries opened without close-on-exec stays behind.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  sigset_t mask;
  ::sigemptyset(&mask);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &mask);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);

  pid_t pid = -1;
  const int failed = options.search_path
                         ? ::posix_spawnp(&pid, raw[0], &actions, &attributes, raw.data(), environ)
                         : ::posix_spawn(&pid, raw[0], &actions, &attributes, raw.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);

  for (auto& pair : ends) close_fd(pair[0]);
  if (failed != 0) {
    close_all();
    return std::unexpected(system_error_text(failed));
  }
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

std::expected<RunOutcome, std::string> run(const RunRequest& request) {
  ignore_sigpipe();
  SpawnOptions options;
  options.input = request.input ? Stream::pipe : Stream::null_device;
  options.output = Stream::pipe;
  options.error = Stream::pipe;
  options.search_path = request.search_path;
  auto started = spawn(request.argv, options);
  if (!started) return std::unexpected(started.error());
  Spawned child = *started;
  const auto start = Clock::now();

  RunOutcome outcome;
  std::vector<char> buffer(64 * 1024);
  Sink out{child.output, &outcome.output, &outcome.output_truncated, &outcome.output_read_error,
           request.output_limit};
  Sink err{child.error, &outcome.error_output, &outcome.error_output_truncated, &outcome.error_read_error,
           request.output_limit};
  std::size_t written = 0;
  const std::string_view input = request.input ? std::string_view(*request.input) : std::string_view();
  int& in_fd = child.input;
  if (in_fd >= 0 && input.empty()) close_fd(in_fd);

  // Wakes the loop as soon as the child ends; without it (old kernels) the poll interval bounds the delay.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0));

  auto write_input = [&] {
    while (written < input.size()) {
      const ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      outcome.input_error = system_error_text(n < 0 ? errno : EIO);
      close_fd(in_fd);
      return;
    }
    close_fd(in_fd);
  };

  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(child.pid, &status, WNOHANG);
    if (waited == child.pid) {
      if (WIFSIGNALED(status)) {
        outcome.ending = RunOutcome::Ending::signaled;
        outcome.term_signal = WTERMSIG(status);
      } else {
        outcome.ending = RunOutcome::Ending::exited;
        outcome.exit_code = WEXITSTATUS(status);
      }
      break;
    }
    if (waited < 0 && errno != EINTR) {
      outcome.ending = RunOutcome::Ending::wait_failed;
      outcome.wait_error = system_error_text(errno);
      ::kill(child.pid, SIGKILL);
      reap(child.pid);
      break;
    }
    const auto elapsed = Clock::now() - start;
    if (request.time_limit.count() > 0 && elapsed >= request.time_limit) {
      outcome.ending = RunOutcome::Ending::timed_out;
      ::kill(child.pid, SIGKILL);
      reap(child.pid);
      break;
    }

    std::array<pollfd, 4> watched{};
    std::size_t count = 0;
    int in_slot = -1, out_slot = -1, err_slot = -1;
    if (in_fd >= 0) {
      in_slot = static_cast<int>(count);
      watched[count++] = {in_fd, POLLOUT, 0};
    }
    if (out.fd >= 0) {
      out_slot = static_cast<int>(count);
      watched[count++] = {out.fd, POLLIN, 0};
    }
    if (err.fd >= 0) {
      err_slot = static_cast<int>(count);
      watched[count++] = {err.fd, POLLIN, 0};
    }
    if (exit_fd >= 0) watched[count++] = {exit_fd, POLLIN, 0};

    auto wait_for = request.poll_interval;
    if (request.time_limit.count() > 0) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(request.time_limit - elapsed);
      wait_for = std::min(wait_for, std::max(left, std::chrono::milliseconds(1)));
    }
    const int ready = ::poll(watched.data(), count, static_cast<int>(wait_for.count()));
    if (ready <= 0) continue;
    if (in_slot >= 0 && watched[in_slot].revents != 0) write_input();
    if (out_slot >= 0 && watched[out_slot].revents != 0) out.pump(buffer);
    if (err_slot >= 0 && watched[err_slot].revents != 0) err.pump(buffer);
  }
  close_fd(exit_fd);

  if (in_fd >= 0) {
    // The child is gone before it took all of its input: the write would have failed with a broken pipe.
    outcome.input_error = system_error_text(EPIPE);
    close_fd(in_fd);
  }
  // Whatever the child wrote before it ended is in the pipes now. A grandchild may still hold them open;
  // its later output is not waited for, and a grandchild that keeps writing is cut off after a while.
  const auto drain_until = Clock::now() + std::chrono::seconds(1);
  for (Sink* sink : {&out, &err}) {
    while (sink->fd >= 0 && Clock::now() < drain_until) {
      pollfd ready{sink->fd, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) break;
      if (!sink->pump(buffer)) break;
    }
    close_fd(sink->fd);
  }
  return outcome;
}

}  // namespace morvo::process
