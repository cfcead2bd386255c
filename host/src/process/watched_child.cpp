#include "process/watched_child.hpp"

#include "process/child_groups.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace morvo::process {

namespace {

// Enough for the lines a server prints as it gives up; older output is dropped as new output comes.
constexpr std::size_t kKeptOutput = 4096;
constexpr std::size_t kKeptLines = 12;

std::string last_lines(const std::string& output) {
  std::size_t end = output.size();
  while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r')) --end;
  std::size_t start = end;
  for (std::size_t lines = 0; start > 0 && lines < kKeptLines; --start) {
    if (output[start - 1] == '\n' && ++lines == kKeptLines) break;
  }
  // The oldest line may have been cut when the buffer dropped its front; it is left out.
  if (start == 0 && output.size() >= kKeptOutput) {
    const auto first_break = output.find('\n');
    if (first_break != std::string::npos && first_break < end) start = first_break + 1;
  }
  return output.substr(start, end - start);
}

}  // namespace

struct WatchedChild::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool reaped = false;
  int wait_status = -1;
  bool reading = false;  // the output pipes are still open
  std::string output;
};

std::expected<std::unique_ptr<WatchedChild>, std::string> WatchedChild::start(const std::vector<std::string>& argv,
                                                                               bool keep_last_output) {
  SpawnOptions options;
  options.ends_with_host = true;
  options.group_ends_with_host = true;
  if (keep_last_output) options.output = options.error = Stream::pipe;
  auto started = spawn(argv, options);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = started->pid;
  auto state = std::make_shared<State>();
  state->reading = keep_last_output;
  try {
    if (keep_last_output) {
      // Drained as it comes, so a child that writes a lot never blocks on a full pipe.
      std::thread([state, out = started->output, err = started->error] {
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        int open_streams = 2;
        char buffer[4096];
        while (open_streams > 0) {
          if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
          }
          for (auto& entry : fds) {
            if (entry.fd < 0 || entry.revents == 0) continue;
            const auto count = ::read(entry.fd, buffer, sizeof buffer);
            if (count > 0) {
              std::lock_guard lock(state->mutex);
              state->output.append(buffer, static_cast<std::size_t>(count));
              if (state->output.size() > kKeptOutput) state->output.erase(0, state->output.size() - kKeptOutput);
            } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
              ::close(entry.fd);
              entry.fd = -1;
              --open_streams;
            }
          }
        }
        for (auto& entry : fds) {
          if (entry.fd >= 0) ::close(entry.fd);
        }
        std::lock_guard lock(state->mutex);
        state->reading = false;
        state->changed.notify_all();
      }).detach();
    }
    // A child that ends by itself takes what it started with it, so nothing of it outlives it unseen.
    std::thread([pid, state] {
      const auto status = reap_leader(pid, true);
      std::lock_guard lock(state->mutex);
      state->reaped = true;
      state->wait_status = status ? *status : -1;
      state->changed.notify_all();
    }).detach();
  } catch (const std::system_error& failure) {
    signal_group(pid, SIGKILL);
    (void)reap_leader(pid, true);
    return std::unexpected(std::string(failure.what()));
  }
  return std::unique_ptr<WatchedChild>(new WatchedChild(pid, std::move(state)));
}

WatchedChild::~WatchedChild() { stop(); }

std::optional<std::string> WatchedChild::ended() const {
  std::unique_lock lock(state_->mutex);
  if (!state_->reaped) return std::nullopt;
  // The pipes close as the group ends; the last lines are worth a short wait.
  state_->changed.wait_for(lock, std::chrono::milliseconds(500), [this] { return !state_->reading; });
  const int status = state_->wait_status;
  std::string how = status < 0                ? std::string("an unknown status")
                    : WIFEXITED(status)       ? "exit code " + std::to_string(WEXITSTATUS(status))
                    : WIFSIGNALED(status)     ? "signal " + std::to_string(WTERMSIG(status))
                                              : "status " + std::to_string(status);
  const auto lines = last_lines(state_->output);
  return lines.empty() ? how : how + "\n" + lines;
}

void WatchedChild::kill() { signal_group(pid_, SIGKILL); }

void WatchedChild::stop() {
  kill();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->reaped; });
}

}  // namespace morvo::process
