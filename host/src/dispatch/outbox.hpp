#pragma once
// Everything the host sends to the page (replies, events, channel messages) and every piece of work posted
// to the main thread travels through one ordered queue, drained on the main thread. One queue means one
// order: an event emitted before a reply reaches the page before that reply.
#include "dispatch/host_app.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace morvo {

struct Reply {
  std::uint64_t call = 0;
  bool ok = false;
  json value;  // the result, or the error text as a JSON string
};

struct Event {
  std::string name;
  json payload;
};

struct ChannelMessage {
  std::uint64_t channel = 0;
  json message;
};

using MainTask = std::function<void()>;
// Runs a task taken from the queue; nobody waits on a task, so a failure is only logged.
void run_main_task(const MainTask& task);
using Outgoing = std::variant<Reply, Event, ChannelMessage, MainTask>;

class Outbox {
 public:
  // wake is called, from whichever thread pushed, when the queue goes from empty to non-empty; it must
  // arrange for the main thread to call take_all() soon.
  explicit Outbox(std::function<void()> wake);
  void push(Outgoing item);
  std::vector<Outgoing> take_all();
  bool empty();
  // The reply to `call` when it is the only thing queued, taken out of the queue; otherwise nothing, and the
  // queue is left as it was. Lets a call that finished at once answer without a delivery of its own, while
  // anything queued before it (an event it emitted, say) keeps the reply in the ordered stream.
  std::optional<Reply> take_only_reply(std::uint64_t call);

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<Outgoing> items_;
};

// A channel the page created; messages go through the outbox so they keep their order with replies.
class OutboxChannel final : public Channel {
 public:
  OutboxChannel(Outbox& outbox, std::uint64_t id) : outbox_(outbox), id_(id) {}
  void send(const json& message) override { outbox_.push(ChannelMessage{id_, message}); }
  std::uint64_t id() const { return id_; }

 private:
  Outbox& outbox_;
  std::uint64_t id_;
};

// HostApp for everything that runs on top of an Outbox (the window and the headless dispatcher).
class QueuedHostApp : public HostApp {
 public:
  QueuedHostApp(Outbox& outbox, std::filesystem::path data_dir, std::filesystem::path resource_dir)
      : outbox_(outbox), data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {}
  void emit(const std::string& event, const json& payload) override { outbox_.push(Event{event, payload}); }
  void post_to_main(std::function<void()> fn) override { outbox_.push(MainTask(std::move(fn))); }
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    if (timer_) {
      timer_(delay, std::move(fn));
    } else {
      HostApp::post_to_main_after(delay, std::move(fn));
    }
  }
  // Set by the owner of the main loop; called from the main thread.
  using Timer = std::function<void(std::chrono::milliseconds, MainTask)>;
  void set_timer(Timer timer) { timer_ = std::move(timer); }
  std::filesystem::path app_data_dir() const override;
  std::filesystem::path resource_dir() const override { return resource_dir_; }

 private:
  Outbox& outbox_;
  std::filesystem::path data_dir_;
  std::filesystem::path resource_dir_;
  Timer timer_;
};

// $XDG_DATA_HOME (or ~/.local/share) followed by the application identifier.
std::filesystem::path default_app_data_dir(const std::string& identifier);
// The folder holding the running executable.
std::filesystem::path executable_dir();

}  // namespace morvo
