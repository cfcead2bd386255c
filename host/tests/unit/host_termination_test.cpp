// A host that ends takes its local servers with it, and what they started: morvo-dispatch (the dispatcher
// without a window) starts a server that has a helper of its own, and is then ended by a signal, killed
// outright, or let go by the end of its input.
#include "process/child_groups.hpp"
#include "process/process_runner.hpp"

#include "../fixtures/process_table.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <expected>
#include <optional>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using process_table::eventually;
using process_table::running;
using process_table::running_in_group;

const std::string kDispatch = std::string(MORVO_TEST_BINARY_DIR) + "/../morvo-dispatch";
const std::string kChild = std::string(MORVO_TEST_BINARY_DIR) + "/misbehaving_child";

class HostTermination : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("host-termination-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "reports");
    ::setenv("MORVO_CHILD_REPORT_DIR", (dir_ / "reports").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    // Children keep the signals their parent ignores; the host must see these ones as a user would send them.
    for (int signal : {SIGTERM, SIGINT}) ::signal(signal, SIG_DFL);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // One answer line of the host, or null when none came in time.
  nlohmann::json read_line(int fd) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return nlohmann::json::parse(line, nullptr, false);
      }
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 200) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n > 0) pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return nullptr;
  }

  // The host's wait status; a host that does not end in time is killed and the test fails.
  std::expected<int, int> wait_for_exit(pid_t pid) {
    std::expected<std::optional<int>, int> waited = std::optional<int>();
    const bool ended = eventually([&] {
      waited = morvo::process::try_reap_leader(pid, false);
      return !waited || waited->has_value();
    }, 30s);
    if (!ended) {
      ADD_FAILURE() << "the host did not end";
      morvo::process::signal_group(pid, SIGKILL);
      return morvo::process::reap_leader(pid, false);
    }
    if (!waited) return std::unexpected(waited.error());
    return **waited;
  }

  fs::path dir_;
  std::string pending_;
};

TEST_F(HostTermination, NoProcessOfAServersTreeOutlivesTheHost) {
  struct Case {
    const char* what;
    int signal;  // 0: the host's input ends and it exits by itself
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGKILL", SIGKILL}, {"end of input", 0}};
  for (const auto& c : cases) {
    morvo::process::SpawnOptions options;
    options.input = morvo::process::Stream::pipe;
    options.output = morvo::process::Stream::pipe;
    options.error = morvo::process::Stream::inherit;
    auto host = morvo::process::spawn({kDispatch}, options);
    ASSERT_TRUE(host.has_value()) << host.error();

    const nlohmann::json request = {
        {"id", 1}, {"cmd", "start_sidecar"}, {"args", {{"name", "sd"}, {"binary", kChild}, {"args", {"family"}}}}};
    const std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(host->input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    const auto reply = read_line(host->output);
    ASSERT_TRUE(reply.is_object() && reply["ok"] == true) << c.what << ": " << reply.dump();
    const auto server = reply["value"].get<pid_t>();
    const auto report = process_table::child_report(dir_ / "reports", server);
    ASSERT_TRUE(report.is_object()) << c.what << ": the server never reported";
    const auto helper = report["grandchild"].get<pid_t>();
    ASSERT_TRUE(running(helper)) << c.what;

    if (c.signal != 0) {
      ::kill(host->pid, c.signal);
    } else {
      ::close(host->input);
    }
    const auto status = wait_for_exit(host->pid);
    if (c.signal != 0) ::close(host->input);
    ::close(host->output);
    ASSERT_TRUE(status.has_value()) << c.what;
    if (c.signal != 0) {
      // Ended by that very signal, as it would have been without its own handling.
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << c.what << ": status " << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.what << ": status " << *status;
    }
    EXPECT_TRUE(eventually([&] { return !running(server); })) << c.what;
    EXPECT_TRUE(eventually([&] { return !running(helper); })) << c.what;
    EXPECT_TRUE(eventually([&] { return running_in_group(server).empty(); })) << c.what;
    pending_.clear();
  }
}

}  // namespace
