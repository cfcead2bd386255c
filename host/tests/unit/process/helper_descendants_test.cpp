// A daemon a helper program starts in a session of its own, deaf to SIGTERM, ends with the host; one that
// the browser xdg-open starts, which the host hands to the desktop, is left running. A forked process plays
// the host, so the test's own process never becomes a reaper.
#include "process/helper_descendants.hpp"
#include "process/process_runner.hpp"
#include "process/spawn.hpp"

#include "fixtures/process_table.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const std::string kChild = std::string(MORVO_TEST_BINARY_DIR) + "/misbehaving_child";

// Runs in the forked host: a helper through the runner, and a program handed to the desktop, each of
// which leaves a deaf daemon; then waits for the word to end as the host does at exit.
[[noreturn]] void play_host(int ready, int go) {
  morvo::process::adopt_orphans();
  auto helper = morvo::process::run({.argv = {kChild, "deaf-daemon", "helper"}, .time_limit = 60s});
  morvo::process::SpawnOptions handed;
  handed.ends_with_host = false;
  auto opener = morvo::process::spawn({kChild, "deaf-daemon", "desktop"}, handed);
  if (!helper || !helper->succeeded() || !opener) ::_exit(2);
  while (::waitpid(opener->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  char byte = 1;
  if (::write(ready, &byte, 1) != 1 || ::read(go, &byte, 1) != 1) ::_exit(3);
  morvo::process::end_helper_descendants(300ms);
  ::_exit(0);
}

TEST(HelperDescendants, ADaemonInASessionOfItsOwnEndsWithTheHostAndTheDesktopsProgramsDoNot) {
  morvo::testing::TempDir reports("morvo-helper-descendants");
  ::setenv("MORVO_CHILD_REPORT_DIR", reports.path().c_str(), 1);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    play_host(ready[1], go[0]);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char byte = 0;
  const bool started = ::read(ready[0], &byte, 1) == 1;

  std::map<std::string, pid_t> daemons;
  for (const auto& entry : fs::directory_iterator(reports.path())) {
    auto record = process_table::child_report(reports.path(), std::stoi(entry.path().stem().string()));
    daemons[record["tag"].get<std::string>()] = record["grandchild"].get<pid_t>();
  }
  // Whatever happens below, no daemon outlives the test.
  struct EndDaemons {
    std::map<std::string, pid_t>& daemons;
    ~EndDaemons() {
      for (auto& [tag, pid] : daemons) ::kill(pid, SIGKILL);
    }
  } end_daemons{daemons};

  ASSERT_TRUE(started) << "the host did not start its helpers";
  ASSERT_EQ(daemons.size(), 2u);
  // Both daemons lost their parents and passed to the host rather than to init.
  for (const auto& [tag, pid] : daemons) {
    process_table::Entry entry;
    ASSERT_TRUE(process_table::read_entry(pid, entry)) << tag;
    EXPECT_EQ(entry.parent, host) << tag;
    EXPECT_NE(entry.state, 'Z') << tag;
  }

  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(process_table::eventually([&] { return !process_table::running(daemons["helper"]); }))
      << "the helper's daemon, deaf to SIGTERM, is still running";
  EXPECT_TRUE(process_table::running(daemons["desktop"])) << "a program handed to the desktop was ended";

  ::close(ready[0]);
  ::close(go[1]);
  ::unsetenv("MORVO_CHILD_REPORT_DIR");
}

}  // namespace
