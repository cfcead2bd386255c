// morvo-dispatch: the host's command dispatcher without a window, for tests of page code that need the
// real commands. Speaks JSON lines:
//   stdin   {"id":N,"cmd":"name","args":{...}}       (a channel argument is {"__channel__":ID})
//   stdout  {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":"text"}
//           {"event":"name","payload":...}
//           {"channel":ID,"message":...}
// Calls take the window's route (dispatch/router.hpp). Plugin commands need the window and are refused,
// except the SQL plugin's, which need none; the grants are the window's and are not checked here. On end of input it stops the
// running SQL statements, waits for the calls in flight, kills the child processes it started and exits.
#include "dispatch/call_json.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/identity.hpp"
#include "dispatch/json_text.hpp"
#include "dispatch/router.hpp"
#include "plugins/sql/sql_commands.hpp"
#include "plugins/store/store_commands.hpp"
#include "models/sidecars.hpp"
#include "process/termination.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <chrono>
#include <map>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <signal.h>

namespace {

std::mutex wake_mutex;
std::condition_variable wake_cv;
std::deque<std::string> requests;
bool input_ended = false;
bool outbox_woken = false;
// Delayed main-thread work, run from the loop below once due (the speech class's timers).
std::multimap<std::chrono::steady_clock::time_point, morvo::MainTask> timers;

void wake() {
  std::lock_guard lock(wake_mutex);
  outbox_woken = true;
  wake_cv.notify_all();
}

void write_line(const morvo::json& line) {
  std::string text = morvo::json_text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  morvo::process::end_children_on_termination();
  std::ios::sync_with_stdio(false);
  morvo::Outbox outbox(wake);
  morvo::QueuedHostApp app(outbox, morvo::default_app_data_dir(morvo::kAppIdentifier), morvo::executable_dir());
  app.set_timer([](std::chrono::milliseconds delay, morvo::MainTask task) {
    std::lock_guard lock(wake_mutex);
    timers.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  });
  morvo::Sidecars sidecars;
  morvo::WorkerPool pool;
  morvo::Dispatcher dispatcher(app, sidecars, outbox, pool);
  morvo::sql::SqlCommands sql(app.app_data_dir());
  morvo::store::StoreCommands store(app.app_data_dir());
  morvo::Router router(outbox, [&dispatcher](std::uint64_t call, const std::string& name, const morvo::json& args) {
    return dispatcher.dispatch(call, name, args);
  });
  router.add(sql.table());
  router.add(store.table());
  router.set_unknown_plugin([](std::string_view cmd) {
    return "plugin commands are not served without the window: " + std::string(cmd);
  });

  std::thread reader([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      std::lock_guard lock(wake_mutex);
      requests.push_back(std::move(line));
      wake_cv.notify_all();
    }
    std::lock_guard lock(wake_mutex);
    input_ended = true;
    wake_cv.notify_all();
  });
  reader.detach();

  std::uint64_t next_call = 1;
  std::map<std::uint64_t, morvo::json> page_ids;  // our call number -> the request's id
  bool interrupted = false;
  for (;;) {
    std::deque<std::string> batch;
    std::vector<morvo::MainTask> due;
    bool ended = false;
    {
      std::unique_lock lock(wake_mutex);
      auto ready = [&] {
        // The end of input wakes the loop once while calls still run, so that their statements are stopped.
        return !requests.empty() || outbox_woken || (input_ended && (page_ids.empty() || !interrupted)) ||
               (!timers.empty() && timers.begin()->first <= std::chrono::steady_clock::now());
      };
      if (timers.empty()) {
        wake_cv.wait(lock, ready);
      } else {
        wake_cv.wait_until(lock, timers.begin()->first, ready);
      }
      outbox_woken = false;
      auto now = std::chrono::steady_clock::now();
      while (!timers.empty() && timers.begin()->first <= now) {
        due.push_back(std::move(timers.begin()->second));
        timers.erase(timers.begin());
      }
      batch.swap(requests);
      ended = input_ended;
    }
    for (auto& text : batch) {
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      auto parsed = morvo::parse_call_json(text);
      if (!parsed) {
        write_line({{"id", morvo::refused_call_id(text)}, {"ok", false}, {"error", parsed.error()}});
        continue;
      }
      auto& request = *parsed;
      morvo::json id = request.is_object() && request.contains("id") ? request["id"] : morvo::json(nullptr);
      if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        write_line({{"id", id}, {"ok", false}, {"error", "malformed request: expected {\"id\",\"cmd\",\"args\"}"}});
        continue;
      }
      std::string cmd = request["cmd"].get<std::string>();
      morvo::json args = request.contains("args") ? request["args"] : morvo::json::object();
      std::uint64_t call = next_call++;
      page_ids[call] = id;
      router.route(call, cmd, args);
    }
    for (auto& task : due) outbox.push(std::move(task));
    for (auto& item : outbox.take_all()) {
      if (auto* reply = std::get_if<morvo::Reply>(&item)) {
        auto found = page_ids.find(reply->call);
        morvo::json id = found == page_ids.end() ? morvo::json(nullptr) : found->second;
        if (found != page_ids.end()) page_ids.erase(found);
        if (reply->ok) {
          write_line({{"id", id}, {"ok", true}, {"value", reply->value}});
        } else {
          write_line({{"id", id}, {"ok", false}, {"error", reply->value}});
        }
      } else if (auto* event = std::get_if<morvo::Event>(&item)) {
        write_line({{"event", event->name}, {"payload", event->payload}});
      } else if (auto* message = std::get_if<morvo::ChannelMessage>(&item)) {
        write_line({{"channel", message->channel}, {"message", message->message}});
      } else if (auto* task = std::get_if<morvo::MainTask>(&item)) {
        morvo::run_main_task(*task);
      }
    }
    std::fflush(stdout);
    // Nobody is left to send more: stop the statements running then rather than wait on them.
    if (ended && !interrupted) {
      sql.interrupt_running();
      interrupted = true;
    }
    if (ended && page_ids.empty()) {
      std::lock_guard lock(wake_mutex);
      if (requests.empty()) break;
    }
  }
  sidecars.kill_all();
  std::fflush(stdout);
  return 0;
}
