// The host commands over the places and limits of the running host.
#include "agents/agent_commands.hpp"
#include "agents/browser_close.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace morvo {

Result<json> agent_cli_status() {
  try {
    return agents::cli_status(agents::RunSettings{});
  } catch (const std::exception&) {
    // Both programs count as absent when the lookup throws. This object has no desktopStatus key,
    // which cli_status otherwise sets.
    return json{{"browser", false}, {"desktop", false}};
  }
}

Result<std::string> agent_browser_call(const std::string& tool, const json& input) {
  return agents::browser_call(tool, input, agents::RunSettings{});
}

Result<std::string> agent_desktop_call(const std::string& tool, const json& input) {
  return agents::desktop_call(tool, input, agents::RunSettings{});
}

namespace agentcli {

namespace {
std::mutex closing_mutex;
std::condition_variable closing_done;
int closing = 0;
}  // namespace

void close_browser() {
  try {
    agents::close_browser_session(agents::RunSettings{});
  } catch (...) {
    // Shut-down goes on whatever happens here.
  }
}

void start_close() {
  {
    std::lock_guard lock(closing_mutex);
    // Counted before the thread starts, so an await_close called after start_close cannot see zero
    // and return early.
    ++closing;
  }
  auto close_and_tell = [] {
    close_browser();
    std::lock_guard lock(closing_mutex);
    --closing;
    closing_done.notify_all();
  };
  try {
    std::thread(close_and_tell).detach();
  } catch (...) {
    // No thread was started, so nothing else will lower the count; left raised, it would make each
    // later await_close wait out its whole bound.
    std::lock_guard lock(closing_mutex);
    --closing;
    throw;
  }
}

// Returns at once when no close is pending, else at the last one's end or after the bound, without
// telling which.
void await_close(std::chrono::milliseconds bound) {
  std::unique_lock lock(closing_mutex);
  closing_done.wait_for(lock, bound, [] { return closing == 0; });
}

}  // namespace agentcli
}  // namespace morvo
