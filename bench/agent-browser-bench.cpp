// 50 snapshots of a 2,000-element page through agent_browser_call beside the same browser agent run from a
// shell loop (`agent-browser --session morvo-ai snapshot -i`, 50 times), on the same page and session, in one
// run. What the host adds is the look-up, the runner, the decoding and the cuts; target ≤ 1.1 ×. Each side runs
// several rounds, alternating which goes first, and the median counts. Nothing fails here but a broken run.
//
//   bench/agent-browser [rounds]   (serves the page, then runs morvo-agent-browser-bench URL [rounds])
#include "agents/find_binary.hpp"
#include "dispatch/commands.hpp"
#include "load_average.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSnapshots = 50;
constexpr int kWarmUp = 3;
constexpr double kTarget = 1.1;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

std::size_t host_snapshots(int count) {
  std::size_t characters = 0;
  for (int i = 0; i < count; ++i) {
    const auto answer = morvo::agent_browser_call("browser_snapshot", morvo::json::object());
    if (!answer) stop("a snapshot through the host failed: " + answer.error());
    characters = answer->size();
  }
  return characters;
}

void shell_snapshots(const std::string& program, int count) {
  const std::string loop = "for i in $(seq " + std::to_string(count) +
                           "); do \"$1\" --session morvo-ai snapshot -i > /dev/null || exit 1; done";
  std::vector<std::string> args = {"bash", "-c", loop, "bash", program};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, argv.data(), environ) != 0) stop("bash could not start");
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) stop("the shell loop failed");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) stop("usage: morvo-agent-browser-bench URL [rounds]");
  const std::string url = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  ::setenv("AGENT_BROWSER_EXECUTABLE_PATH", "/usr/bin/chromium", 0);
  const auto program = morvo::agents::find_binary("agent-browser");
  if (!program) stop("agent-browser is not installed: run scripts/install-deps");

  if (auto opened = morvo::agent_browser_call("browser_open", {{"url", url}}); !opened) {
    stop("the page did not open: " + opened.error());
  }
  const std::size_t characters = host_snapshots(kWarmUp);
  shell_snapshots(program->string(), kWarmUp);

  std::vector<double> ours, peer;
  for (int round = 0; round < rounds; ++round) {
    const auto time_ours = [&] {
      const auto start = Clock::now();
      host_snapshots(kSnapshots);
      ours.push_back(seconds_since(start));
    };
    const auto time_peer = [&] {
      const auto start = Clock::now();
      shell_snapshots(program->string(), kSnapshots);
      peer.push_back(seconds_since(start));
    };
    if (round % 2 == 0) {
      time_ours();
      time_peer();
    } else {
      time_peer();
      time_ours();
    }
  }
  (void)morvo::agent_browser_call("browser_close", morvo::json::object());

  const double ours_ms = median(ours) * 1000 / kSnapshots;
  const double peer_ms = median(peer) * 1000 / kSnapshots;
  std::printf("agent-browser snapshot -i of a 2,000-element page (%zu characters as the tool result), %d x %d rounds\n",
              characters, kSnapshots, rounds);
  std::printf("  through agent_browser_call: %8.1f ms per snapshot\n", ours_ms);
  std::printf("  shell loop, same program:   %8.1f ms per snapshot\n", peer_ms);
  std::printf("  ratio ours / shell loop:    %8.3f (target <= %.1f; %s)\n", ours_ms / peer_ms, kTarget,
              morvo::bench::load_average().c_str());
  return 0;
}
