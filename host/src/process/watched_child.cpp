#include "process/watched_child.hpp"

#include "process/child_groups.hpp"

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace morvo::process {

struct WatchedChild::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool reaped = false;
};

std::expected<std::unique_ptr<WatchedChild>, std::string> WatchedChild::start(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.ends_with_host = true;
  options.group_ends_with_host = true;
  auto started = spawn(argv, options);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = started->pid;
  auto state = std::make_shared<State>();
  try {
    // A child that ends by itself takes what it started with it, so nothing of it outlives it unseen.
    std::thread([pid, state] {
      (void)reap_leader(pid, true);
      std::lock_guard lock(state->mutex);
      state->reaped = true;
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

void WatchedChild::kill() { signal_group(pid_, SIGKILL); }

void WatchedChild::stop() {
  kill();
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->reaped; });
}

}  // namespace morvo::process
