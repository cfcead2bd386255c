/*
 * Starts, replaces and stops real child processes by name and checks the outcome in the process
 * table. The child takes its behaviour from its first argument and, when asked to, writes a report
 * of its arguments, descriptors and group, which the tests read by process id. All starts and
 * stops go through one shared set of servers, where a second start under a name ends the first.
 * The tests also cover helpers that a server started, failed starts and a lock left poisoned by an
 * exception.
 */
#include "dispatch/commands.hpp"
#include "models/sidecars.hpp"
#include "process/child_groups.hpp"

#include "../fixtures/process_table.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kChild = std::string(MORVO_TEST_BINARY_DIR) + "/misbehaving_child";

using process_table::eventually;
using process_table::reaped;
using process_table::running;
using process_table::running_in_group;

class SidecarsTest : public ::testing::Test {
 protected:
  // The report folder is passed on through the environment, so it has to be set before a child
  // starts. Both model files must exist because a start under the name llama checks for them.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sidecars-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "reports");
    fs::create_directories(dir_ / "models");
    ::setenv("MORVO_CHILD_REPORT_DIR", (dir_ / "reports").c_str(), 1);
    model_ = (dir_ / "models/main.gguf").string();
    projector_ = (dir_ / "models/mmproj.gguf").string();
    std::ofstream(model_) << "weights";
    std::ofstream(projector_) << "projector";
  }
  // Children are stopped before their folder is removed. The results are dropped because a stop
  // may rightly be refused here, as after the test that poisons the lock.
  void TearDown() override {
    (void)stop_sidecar(sidecars_, "llama");
    (void)stop_sidecar(sidecars_, "sd");
    fs::remove_all(dir_);
  }

  // The leading "report" picks the child's behaviour; the rest imitates a chat server's command
  // line, of which the values after -m and --mmproj are checked.
  std::vector<std::string> llama_args(const std::string& model, const std::string& projector) {
    return {"report", "-m", model, "--mmproj", projector, "--alias", "gemma-4-e2b", "--port", "18384"};
  }

  // The record the child writes once it runs.
  nlohmann::json report_of(pid_t pid) { return process_table::child_report(dir_ / "reports", pid); }

  // Starts a server that has started a helper of its own; answers the server's and the helper's ids.
  std::pair<pid_t, pid_t> start_family(const std::string& name, const std::string& mode = "family") {
    auto started = morvo::start_sidecar(sidecars_, name, kChild, {mode});
    EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
    // The ids of -1 make the callers' check for a positive helper id end the test before any
    // question is asked about a process that does not exist.
    if (!started) return {-1, -1};
    const auto pid = static_cast<pid_t>(*started);
    const auto report = report_of(pid);
    EXPECT_TRUE(report.is_object()) << "the server never reported";
    return {pid, report.is_object() ? report["grandchild"].get<pid_t>() : -1};
  }

  fs::path dir_;
  std::string model_, projector_;
  // The test framework builds a new fixture for each test, so no server or poisoned lock carries
  // over to the next one.
  morvo::Sidecars sidecars_;
};

TEST_F(SidecarsTest, AMissingModelFileRefusesTheStartAndLeavesTheRunningServerAlone) {
  // This server must survive every refused start below. A start under its name normally ends it,
  // so the file check has to come before that step.
  auto first = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string missing = (dir_ / "models/absent.gguf").string();

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string missing;
  };
  // The last case names a path that exists but is a folder, so existence alone is not enough.
  const std::vector<Case> cases = {
      {"main file", llama_args(missing, projector_), missing},
      {"projector", llama_args(model_, missing), missing},
      {"a directory is no file", llama_args((dir_ / "models").string(), projector_), (dir_ / "models").string()},
  };
  for (const auto& c : cases) {
    auto refused = morvo::start_sidecar(sidecars_, "llama", kChild, c.args);
    ASSERT_FALSE(refused.has_value()) << c.what;
    EXPECT_TRUE(refused.error().starts_with("Model file missing: " + c.missing + ". ")) << refused.error();
    // The message must go on after the fixed beginning; what it says there is left open.
    EXPECT_GT(refused.error().size(), ("Model file missing: " + c.missing + ". ").size()) << c.what;
    EXPECT_TRUE(running(static_cast<pid_t>(*first))) << c.what;
  }
  // The running server is still the one held: stopping it ends it.
  ASSERT_TRUE(morvo::stop_sidecar(sidecars_, "llama").has_value());
  EXPECT_TRUE(reaped(static_cast<pid_t>(*first)));
}

TEST_F(SidecarsTest, OnlyTheModelArgumentsOfTheChatServerAreChecked) {
  const std::string missing = (dir_ / "models/absent.gguf").string();
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"-m as the last argument has no path to check", "llama", {"report", "-m"}},
      {"the draft model is not checked", "llama",
       {"report", "-m", model_, "--mmproj", projector_, "--spec-draft-model", missing}},
      {"the image server starts without its files", "sd", {"report", "--diffusion-model", missing, "-m", missing}},
  };
  for (const auto& c : cases) {
    auto started = morvo::start_sidecar(sidecars_, c.name, kChild, c.args);
    ASSERT_TRUE(started.has_value()) << c.what << ": " << started.error();
    const auto report = report_of(static_cast<pid_t>(*started));
    // The report lists the program itself first, then the arguments, which must arrive unchanged
    // and in order.
    std::vector<std::string> expected{kChild};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(report["argv"], nlohmann::json(expected)) << c.what;
  }
}

TEST_F(SidecarsTest, ARestartKillsAndReapsTheOldChild) {
  auto first = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  ASSERT_TRUE(first.has_value()) << first.error();
  auto other = morvo::start_sidecar(sidecars_, "sd", kChild, {"report"});
  ASSERT_TRUE(other.has_value()) << other.error();
  auto second = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  // Asked without waiting: the restart has to have ended and reaped the old server by the time it
  // returns.
  EXPECT_TRUE(reaped(static_cast<pid_t>(*first)));
  EXPECT_TRUE(running(static_cast<pid_t>(*second)));
  EXPECT_TRUE(running(static_cast<pid_t>(*other)));  // another name is not touched
  // The answered id is the new server's own.
  EXPECT_TRUE(report_of(static_cast<pid_t>(*second)).is_object());
}

TEST_F(SidecarsTest, EachServerLeadsItsOwnGroupAndDiesWithTheHost) {
  auto started = morvo::start_sidecar(sidecars_, "sd", kChild, {"report"});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto report = report_of(static_cast<pid_t>(*started));
  ASSERT_TRUE(report.is_object());
  // Leading its own group lets the server and its helpers be signalled together without touching
  // the host.
  EXPECT_EQ(report["group_leader"], true);
  // The kernel sends this signal to the child when its parent dies, so a host that crashes leaves
  // no server behind. The test reads the setting, since it cannot kill its own process.
  EXPECT_EQ(report["death_signal"], SIGKILL);
}

TEST_F(SidecarsTest, StopRestartAndShutDownEndTheServerWithWhatItStarted) {
  struct Case {
    const char* what;
    std::function<void()> end;
  };
  // The three ways to end a server run through the same checks. An ASSERT inside one of these
  // functions leaves only that function, so the checks after it still run.
  const std::vector<Case> cases = {
      {"stop", [this] { ASSERT_TRUE(morvo::stop_sidecar(sidecars_, "sd").has_value()); }},
      {"restart", [this] { ASSERT_TRUE(morvo::start_sidecar(sidecars_, "sd", kChild, {"report"})); }},
      {"shut-down", [this] { sidecars_.kill_all(); }},
  };
  for (const auto& c : cases) {
    const auto [server, helper] = start_family("sd");
    ASSERT_GT(helper, 0) << c.what;
    EXPECT_TRUE(running(helper)) << c.what;
    c.end();
    // Reaped as well: nothing of the tree stays, not even as a zombie of ours.
    EXPECT_TRUE(eventually([&] { return reaped(server); })) << c.what;
    // The helper is the server's child and not ours, so we cannot reap it; that it no longer runs
    // is all that can be asked.
    EXPECT_TRUE(eventually([&] { return !running(helper); })) << c.what;
    // Catches group members whose ids the test was never told.
    EXPECT_TRUE(eventually([&] { return running_in_group(server).empty(); })) << c.what;
    (void)morvo::stop_sidecar(sidecars_, "sd");
  }
}

TEST_F(SidecarsTest, AServerThatExitsAtOnceIsReapedAtOnceAndTakesItsHelperWithIt) {
  // In this mode the server starts its helper and then exits by itself, so nothing here asks for
  // either of them to end.
  const auto [server, helper] = start_family("sd", "family-exit");
  ASSERT_GT(helper, 0);
  // No start or stop needed: the process table keeps no zombie of it.
  EXPECT_TRUE(eventually([&] { return reaped(server); }));
  // The helper would outlive its parent if the group were not ended along with it.
  EXPECT_TRUE(eventually([&] { return !running(helper); }));
  // Its number may now belong to someone else: it is never signalled again.
  EXPECT_FALSE(morvo::process::signal_group(server, 0));
  // The entry stays until the name is stopped or started again, which succeeds with nothing to kill.
  ASSERT_TRUE(morvo::stop_sidecar(sidecars_, "sd").has_value());
  // This child exits at once as well, so the start after it shows that a name is free again
  // without a stop in between.
  ASSERT_TRUE(morvo::start_sidecar(sidecars_, "sd", kChild, {"exit", "1", "gone"}).has_value());
  ASSERT_TRUE(morvo::start_sidecar(sidecars_, "sd", kChild, {"report"}).has_value());
}

TEST_F(SidecarsTest, AFailedStartNamesTheProgramAndLeavesNoChildUnderTheName) {
  auto first = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string absent = (dir_ / "runtime/llama/llama-server").string();
  // The model files exist, so the file check passes and the failure comes from launching the
  // program.
  auto failed = morvo::start_sidecar(sidecars_, "llama", absent, llama_args(model_, projector_));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "could not start " + absent + ": No such file or directory (os error 2)");
  // The previous server was stopped before the attempt.
  EXPECT_TRUE(reaped(static_cast<pid_t>(*first)));
  // With the old server gone and no new one in its place, a stop still succeeds.
  EXPECT_TRUE(morvo::stop_sidecar(sidecars_, "llama").has_value());
}

TEST_F(SidecarsTest, StoppingANameThatIsNotRunningSucceeds) {
  auto stopped = morvo::stop_sidecar(sidecars_, "llama");
  EXPECT_TRUE(stopped.has_value());
  EXPECT_TRUE(morvo::stop_sidecar(sidecars_, "no-such-server").has_value());
}

TEST_F(SidecarsTest, ChildrenGetTheNullDeviceAndNothingElseAndTheirOutputStaysOutOfOurs) {
  // Capture this process's own output while the child runs; its noise must not arrive here.
  const auto captured = dir_ / "host-output.txt";
  // Text still buffered would otherwise be written to the capture file later and be taken for the
  // child's noise.
  std::fflush(nullptr);
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  // Left inheritable on purpose: a start that did not close foreign descriptors would pass it on,
  // and it would show up in the child's report.
  const int sink = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);  // not close-on-exec
  ASSERT_GE(sink, 0);
  ::dup2(sink, 1);
  ::dup2(sink, 2);

  auto started = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  // No assertion stands between redirecting and restoring, because an early return would leave
  // this process writing to the file and hide the failure message.
  const auto report = started ? report_of(static_cast<pid_t>(*started)) : nlohmann::json();

  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  ::close(sink);

  ASSERT_TRUE(started.has_value()) << started.error();
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["stdio"], nlohmann::json::array({"/dev/null", "/dev/null", "/dev/null"}));
  // The sink and the two saved copies were open and inheritable during the start, so a leak would
  // add numbers above 2.
  EXPECT_EQ(report["fds"], nlohmann::json::array({0, 1, 2}));
  // The report shows that the child ran, so an empty file means its output went elsewhere and not
  // that it had none yet.
  EXPECT_EQ(fs::file_size(captured), 0u);
}

TEST_F(SidecarsTest, APoisonedLockRefusesStartAndStopAndKillsNothingAtShutDown) {
  auto started = morvo::start_sidecar(sidecars_, "sd", kChild, {"report"});
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto pid = static_cast<pid_t>(*started);

  // The exception leaves the block while the lock is held, and that is what poisons it; an
  // ordinary release would not.
  EXPECT_THROW(
      {
        auto held = sidecars_.lock();
        ASSERT_TRUE(held.has_value());
        throw std::runtime_error("failure while holding the lock");
      },
      std::runtime_error);

  auto start = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  ASSERT_FALSE(start.has_value());
  EXPECT_EQ(start.error(), "poisoned lock: another task failed inside");
  auto stop = morvo::stop_sidecar(sidecars_, "sd");
  ASSERT_FALSE(stop.has_value());
  EXPECT_EQ(stop.error(), "poisoned lock: another task failed inside");
  // The missing-file check still comes first.
  auto missing = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_ + ".absent", projector_));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("Model file missing: ")) << missing.error();

  sidecars_.kill_all();
  // Gives a signal time to take effect, so a child that was killed after all would not still be
  // seen running.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(running(pid));
  // The poisoned map still owns the child and ends it when it goes.
}

TEST_F(SidecarsTest, ShutDownKillsEveryChildAndKeepsTheEntries) {
  auto chat = morvo::start_sidecar(sidecars_, "llama", kChild, llama_args(model_, projector_));
  auto image = morvo::start_sidecar(sidecars_, "sd", kChild, {"report"});
  ASSERT_TRUE(chat.has_value() && image.has_value());
  sidecars_.kill_all();
  for (auto pid : {static_cast<pid_t>(*chat), static_cast<pid_t>(*image)}) {
    // Shutting down need not have reaped the children when it returns, so this waits, unlike the
    // check after a restart.
    EXPECT_TRUE(eventually([&] { return reaped(pid); }));
  }
  // The entries stayed: a later stop finds them and succeeds without error.
  EXPECT_TRUE(morvo::stop_sidecar(sidecars_, "llama").has_value());
  // Both names are stopped, since one shut-down had to end every server and still leave each entry
  // usable.
  EXPECT_TRUE(morvo::stop_sidecar(sidecars_, "sd").has_value());
}

}  // namespace
