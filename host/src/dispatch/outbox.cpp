/*
 * Collects what any thread pushes and hands the whole queue over in one step. The mutex guards the
 * items alone; the wake callback runs outside it, on the pushing thread. The remaining functions
 * find folders for data, resources and the running program.
 */
#include "dispatch/outbox.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace morvo {

void run_main_task(const MainTask& task) {
  try {
    task();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "morvo: a main-thread task failed: %s\n", failure.what());
  }
}

Outbox::Outbox(std::function<void()> wake) : wake_(std::move(wake)) {}

void Outbox::push(Outgoing item) {
  bool was_empty = false;
  {
    std::lock_guard lock(mutex_);
    was_empty = items_.empty();
    items_.push_back(std::move(item));
  }
  // Called after the lock is released, so a wake that calls back into the outbox does not
  // deadlock.
  if (was_empty && wake_) wake_();
}

std::vector<Outgoing> Outbox::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<Outgoing> taken;
  // Leaves the queue empty, so the next push wakes the main thread again.
  taken.swap(items_);
  return taken;
}

bool Outbox::empty() {
  std::lock_guard lock(mutex_);
  return items_.empty();
}

std::optional<Reply> Outbox::take_only_reply(std::uint64_t call) {
  std::lock_guard lock(mutex_);
  if (items_.size() != 1) return std::nullopt;
  auto* reply = std::get_if<Reply>(&items_.front());
  if (!reply || reply->call != call) return std::nullopt;
  Reply taken = std::move(*reply);
  // The wake sent for this reply may still lead to a drain, which then gets an empty vector.
  items_.clear();
  return taken;
}

std::filesystem::path QueuedHostApp::app_data_dir() const {
  std::error_code ignored;
  std::filesystem::create_directories(data_dir_, ignored);
  return data_dir_;
}

std::filesystem::path default_app_data_dir(const std::string& identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative value is ignored, as if unset.
  if (xdg && *xdg == '/') return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::path("/tmp");
  return base / ".local" / "share" / identifier;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

}  // namespace morvo
