/*
 * Runs a misbehaving test program through the process runner and checks what comes back: its
 * output streams, how it ended, and the error text when it could not be started. The first
 * argument picks what the program does; `child` builds the request and `run_ok` runs it and
 * unwraps the outcome, while tests that expect a failed start, or that run on threads, call `run`
 * themselves. What only the child can see, such as its open descriptors and limits, it reports as
 * JSON, on its output or in a folder named by an environment variable. Some tests also bound the
 * elapsed time, because a wrong wait would end too, only later.
 */
#include "process/process_runner.hpp"

#include "../fixtures/process_table.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using morvo::process::RunOutcome;
using morvo::process::RunRequest;
using morvo::process::run;

const std::string kChild = std::string(MORVO_TEST_BINARY_DIR) + "/misbehaving_child";

RunRequest child(std::vector<std::string> args) {
  RunRequest request;
  request.argv = {kChild};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  // Generous for every child used here, yet it ends a stuck one so that the suite does not hang.
  // Tests about time limits replace it.
  request.time_limit = std::chrono::seconds(60);
  return request;
}

// An ASSERT cannot be used in a function that returns a value, so a failed start is recorded and a
// default outcome returned; the caller's own checks then run on that.
RunOutcome run_ok(const RunRequest& request) {
  auto outcome = run(request);
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error());
  return outcome ? *outcome : RunOutcome{};
}

TEST(ProcessRunner, PipesLargeInputAndOutputThroughWhileTheChildRuns) {
  // 14 MiB in and out: far beyond what a pipe holds, so both directions must be served at once.
  std::string input(14 << 20, '\0');
  // The pattern repeats every 23 bytes, which does not divide the usual power-of-two buffer sizes,
  // so a block that is lost, doubled or swapped breaks the comparison.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 23);
  auto request = child({"echo"});
  request.input = input;
  const auto outcome = run_ok(request);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_FALSE(outcome.input_error.has_value());
  EXPECT_EQ(outcome.output.size(), input.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print 14 MiB twice.
  EXPECT_TRUE(outcome.output == input);

  // Megabytes on both output streams, interleaved, with nothing on the input.
  const auto flood = run_ok(child({"flood", std::to_string(6 << 20)}));
  EXPECT_TRUE(flood.succeeded());
  EXPECT_EQ(flood.output.size(), std::size_t{6} << 20);
  EXPECT_EQ(flood.error_output.size(), std::size_t{6} << 20);
}

TEST(ProcessRunner, ReportsHowTheChildEnded) {
  const auto failed = run_ok(child({"exit", "3", "it broke"}));
  EXPECT_EQ(failed.ending, RunOutcome::Ending::exited);
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.error_output, "it broke");
  // Ending as `exited` only says that the child left by itself; success also needs an exit code of
  // 0.
  EXPECT_FALSE(failed.succeeded());

  const auto signaled = run_ok(child({"kill-self"}));
  EXPECT_EQ(signaled.ending, RunOutcome::Ending::signaled);
  EXPECT_EQ(signaled.term_signal, SIGTERM);
  EXPECT_FALSE(signaled.succeeded());

  const auto fine = run_ok(child({"sleep", "10"}));
  EXPECT_TRUE(fine.succeeded());
}

TEST(ProcessRunner, KillsAnOverdueChild) {
  auto request = child({"sleep", "30000"});
  request.time_limit = std::chrono::milliseconds(150);
  const auto begun = std::chrono::steady_clock::now();
  const auto outcome = run_ok(request);
  EXPECT_EQ(outcome.ending, RunOutcome::Ending::timed_out);
  EXPECT_FALSE(outcome.succeeded());
  // Had the child not been killed, reaping it would have taken its whole 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
}

// The grandchild inherits the output pipe, so end of file does not come when the child exits. A
// runner that read until then would wait for the grandchild, although the child's own text is
// already complete.
TEST(ProcessRunner, DoesNotWaitForAGrandchildHoldingTheOutput) {
  const auto begun = std::chrono::steady_clock::now();
  const auto outcome = run_ok(child({"grandchild"}));
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(outcome.output, "parent done");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(15));
}

TEST(ProcessRunner, AChildThatLeavesItsInputUnreadEndsTheRunWithABrokenPipe) {
  auto request = child({"early-exit"});
  // 4 MiB is more than a pipe holds, so the write is still under way when the child exits and has
  // to fail.
  request.input = std::string(4 << 20, 'x');
  const auto outcome = run_ok(request);
  // The broken pipe is reported apart from the ending: the child exited with 0, so the run counts
  // as a success.
  EXPECT_TRUE(outcome.succeeded());
  ASSERT_TRUE(outcome.input_error.has_value());
  EXPECT_EQ(*outcome.input_error, "Broken pipe (os error 32)");
  // The host survived the broken pipe: SIGPIPE is ignored here.
  struct sigaction action{};
  ::sigaction(SIGPIPE, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(ProcessRunner, CutsOutputAtTheLimitButKeepsDraining) {
  auto request = child({"flood", std::to_string(1 << 20)});
  // The limit holds for each stream by itself: of the 1 MiB on either one, 1000 bytes are kept. If
  // reading stopped there, the child would block on a full pipe and never exit by itself, so
  // success shows that the rest was drained.
  request.output_limit = 1000;
  const auto outcome = run_ok(request);
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(outcome.output.size(), 1000u);
  EXPECT_TRUE(outcome.output_truncated);
  EXPECT_EQ(outcome.error_output.size(), 1000u);
  EXPECT_TRUE(outcome.error_output_truncated);
}

TEST(ProcessRunner, ChildGetsOnlyItsStandardStreamsAndDefaultSigpipe) {
  // Descriptors the host opened without close-on-exec must not leak into children.
  const int leaky = ::open("/dev/null", O_RDONLY);
  int leaky_pipe[2];
  ASSERT_EQ(::pipe(leaky_pipe), 0);
  ASSERT_GE(leaky, 0);
  // An ignored signal stays ignored across exec, so the runner has to restore the default in the
  // child, or the programs it starts would inherit the host's setting.
  morvo::process::ignore_sigpipe();

  const auto outcome = run_ok(child({"describe"}));
  ::close(leaky);
  ::close(leaky_pipe[0]);
  ::close(leaky_pipe[1]);
  ASSERT_TRUE(outcome.succeeded()) << outcome.error_output;
  const auto record = nlohmann::json::parse(outcome.output);
  // The exact list also shows that neither the extra descriptors opened above nor the runner's own
  // pipe ends reached the child.
  EXPECT_EQ(record["fds"], nlohmann::json::array({0, 1, 2}));
  EXPECT_EQ(record["stdio"][0], "/dev/null");  // no input given
  EXPECT_EQ(record["sigpipe"], "default");
}

TEST(ProcessRunner, ChildLeadsItsOwnGroupDiesWithTheHostAndGetsItsMemoryBound) {
  struct Case {
    const char* what;
    std::optional<rlim_t> bound;
    nlohmann::json address_space, core;
  };
  // 768 MiB, or 805306368 bytes, the number the child must report back.
  const rlim_t bound = rlim_t{768} << 20;
  const std::vector<Case> cases = {
      {"no bound asked", std::nullopt, nullptr, nullptr},
      {"a bound, and no core file", bound, bound, 0},
  };
  for (const auto& c : cases) {
    auto request = child({"describe"});
    request.address_space_limit = c.bound;
    const auto outcome = run_ok(request);
    ASSERT_TRUE(outcome.succeeded()) << c.what << ": " << outcome.error_output;
    const auto record = nlohmann::json::parse(outcome.output);
    EXPECT_EQ(record["group_leader"], true) << c.what;
    // The kernel sends a child this signal when its parent dies, so it ends even if the host is
    // killed and cannot clean up.
    EXPECT_EQ(record["death_signal"], SIGKILL) << c.what;
    EXPECT_EQ(record["address_space"], c.address_space) << c.what;
    // Without a bound the core limit is whatever the test inherited, so there is nothing fixed to
    // compare it with.
    if (c.bound) {
      EXPECT_EQ(record["core"], c.core) << c.what;
    }
  }
}

TEST(ProcessRunner, AnOverdueChildIsKilledWithWhatItStarted) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // reports.
  const auto reports = std::filesystem::temp_directory_path() / ("runner-family-" + std::to_string(::getpid()));
  std::filesystem::create_directories(reports);
  ::setenv("MORVO_CHILD_REPORT_DIR", reports.c_str(), 1);
  auto request = child({"family"});
  // Long enough for the child to start its helper and write the report, since both must exist
  // before the kill.
  request.time_limit = std::chrono::seconds(3);
  const auto outcome = run_ok(request);
  ::unsetenv("MORVO_CHILD_REPORT_DIR");
  EXPECT_EQ(outcome.ending, RunOutcome::Ending::timed_out);
  std::vector<nlohmann::json> records;
  for (const auto& entry : std::filesystem::directory_iterator(reports)) {
    std::ifstream in(entry.path());
    records.push_back(nlohmann::json::parse(in));
  }
  // Removed before the assertion below, which would leave the folder behind if it ended the test.
  std::filesystem::remove_all(reports);
  ASSERT_EQ(records.size(), 1u) << "the child never reported within its time";
  const auto leader = records[0]["pid"].get<pid_t>();
  const auto helper = records[0]["grandchild"].get<pid_t>();
  // The runner waits for the leader itself, so it must be gone already. The helper is not the
  // runner's child and may take a moment to disappear, hence the repeated checks that follow.
  EXPECT_TRUE(process_table::reaped(leader));
  EXPECT_TRUE(process_table::eventually([&] { return !process_table::running(helper); }));
  EXPECT_TRUE(process_table::eventually([&] { return process_table::running_in_group(leader).empty(); }));
}

TEST(ProcessRunner, StartFailuresCarryTheSystemText) {
  const auto missing = run(RunRequest{.argv = {"/nonexistent/program"}});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A name without a slash is looked up on PATH, and finding it nowhere gives the same error as a
  // missing file.
  const auto not_on_path = run(RunRequest{.argv = {"morvo-no-such-program-anywhere"}});
  ASSERT_FALSE(not_on_path.has_value());
  EXPECT_EQ(not_on_path.error(), "No such file or directory (os error 2)");

  const auto dir = std::filesystem::temp_directory_path() / ("runner-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // With mode 0644 there is no execute bit for anyone, so even root is refused.
  const auto plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\necho hi\n";
  ::chmod(plain.c_str(), 0644);
  const auto refused = run(RunRequest{.argv = {plain.string()}});
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Permission denied (os error 13)");

  // Program arguments end at the first NUL, so this one would reach the child as just "a"; the run
  // has to fail instead. The length 3 keeps the bytes after the NUL in the string.
  const auto nul = run(RunRequest{.argv = {kChild, std::string("a\0b", 3)}});
  EXPECT_FALSE(nul.has_value());
}

TEST(ProcessRunner, ConcurrentRunsKeepTheirOwnStreams) {
  std::vector<std::thread> threads;
  // Sized before any thread starts, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<std::string> outputs(6);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    threads.emplace_back([i, &outputs] {
      auto request = child({"echo"});
      // Every run has its own letter and length, such as 300002 times C for run 2, so bytes that
      // cross between runs show up.
      request.input = std::string(300000 + i, static_cast<char>('A' + i));
      auto outcome = run(request);
      // A failed run leaves its element empty, which the comparison after the joins reports.
      if (outcome) outputs[i] = outcome->output;
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_TRUE(outputs[i] == std::string(300000 + i, static_cast<char>('A' + i))) << "run " << i;
  }
}

}  // namespace
