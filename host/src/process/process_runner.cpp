#include "process/process_runner.hpp"

#include "process/child_groups.hpp"
#include "process/kept_groups.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace morvo::process {

namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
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

std::expected<RunOutcome, std::string> run(const RunRequest& request) {
  ignore_sigpipe();
  SpawnOptions options;
  options.input = request.input ? Stream::pipe : Stream::null_device;
  options.output = Stream::pipe;
  options.error = Stream::pipe;
  options.search_path = request.search_path;
  options.address_space_limit = request.address_space_limit;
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

  // Kills the child's whole group while the child is not reaped, then reaps it.
  auto end_child = [&] {
    signal_group(child.pid, SIGKILL);
    (void)reap_leader(child.pid, true);
  };

  for (;;) {
    const auto waited = try_reap_leader(child.pid, request.end_group_at_exit,
                                        request.end_group_at_exit ? nullptr : keep_group);
    if (waited && *waited) {
      const int status = **waited;
      if (WIFSIGNALED(status)) {
        outcome.ending = RunOutcome::Ending::signaled;
        outcome.term_signal = WTERMSIG(status);
      } else {
        outcome.ending = RunOutcome::Ending::exited;
        outcome.exit_code = WEXITSTATUS(status);
      }
      break;
    }
    if (!waited) {
      outcome.ending = RunOutcome::Ending::wait_failed;
      outcome.wait_error = system_error_text(waited.error());
      end_child();
      break;
    }
    const auto elapsed = Clock::now() - start;
    if (request.time_limit.count() > 0 && elapsed >= request.time_limit) {
      outcome.ending = RunOutcome::Ending::timed_out;
      end_child();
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
