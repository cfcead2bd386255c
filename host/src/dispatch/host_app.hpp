#pragma once
// What a command may ask of the running application without depending on the window toolkit.
// The shell implements it; unit tests pass a fake.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace morvo {

using json = nlohmann::ordered_json;

// A per-call channel that the page created and passed as an argument; messages arrive in send order.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(const json& message) = 0;
};

class HostApp {
 public:
  virtual ~HostApp() = default;
  // Broadcast event to the page. Safe from any thread: events travel through the same ordered queue as
  // replies, so an event emitted before a reply reaches the page first.
  virtual void emit(const std::string& event, const json& payload) = 0;
  // Runs fn on the main (GTK) thread.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Runs fn on the main thread once `delay` has passed: a GLib timeout in the window, a timer in the
  // headless dispatcher's loop. This fallback, for hosts that have neither, waits on a thread of its own.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    std::thread([this, delay, fn = std::move(fn)]() mutable {
      std::this_thread::sleep_for(delay);
      post_to_main(std::move(fn));
    }).detach();
  }
  // Per-user data directory of the application (created on demand).
  virtual std::filesystem::path app_data_dir() const = 0;
  // Directory the application's resources are installed in (next to the executable).
  virtual std::filesystem::path resource_dir() const = 0;
};

}  // namespace morvo
