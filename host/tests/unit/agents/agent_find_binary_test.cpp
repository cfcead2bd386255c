// Locating the agent programs over folders made for each test: the search order, what counts as found, and
// the two look-up processes (the package tool's prefix and the login shell), which are bounded.
#include "agents/find_binary.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using morvo::agents::SearchPlaces;
using morvo::agents::find_binary;
using morvo::agents::npm_global_lookup;
using morvo::agents::search_directories;

// Each test builds its own small folder tree and searches only there, so programs installed on the
// machine cannot change a result.
class FindBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time in separate folders.
    dir_ = fs::temp_directory_path() /
           ("find-binary-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can be reused, so leftovers of an earlier run under the same name are cleared
    // first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path folder(const std::string& name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }

  // The temporary stream is closed at the end of its statement, so the script is complete on disk
  // before it is made executable and run.
  static fs::path program(const fs::path& path, const std::string& body = "#!/bin/sh\nexit 0\n") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // No place of the machine this test runs on: only what the test adds is searched.
  SearchPlaces empty_places() {
    SearchPlaces places;
    // `fixed` is emptied explicitly, and the shell path names a file that does not exist, so the
    // look-up through a login shell finds nothing.
    places.fixed = {};
    places.login_shell = (dir_ / "no-shell").string();
    return places;
  }

  // A file that was never written reads as an empty string.
  std::string recorded(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// The listed folders need not exist, since search_directories only puts the list together.
TEST_F(FindBinary, SearchesTheFoldersInTheirOrder) {
  SearchPlaces places = empty_places();
  places.executable_dir = "/app/bin";
  places.vuri_root = "/vuri";
  places.source_root = "/src";
  places.fixed = {"/opt/homebrew/bin", "/usr/local/bin"};
  places.home = "/home/u";
  // Empty and relative entries are dropped, so only /p1 and /p2 remain of this value.
  places.path = "/p1::relative/bin:/p2:";
  const std::vector<fs::path> expected = {
      "/app/bin/../Resources/agent-tools",
      "/vuri/runtime/agent-tools/node_modules/.bin",
      "/src/runtime/agent-tools/node_modules/.bin",
      "/opt/homebrew/bin",
      "/usr/local/bin",
      "/home/u/.npm-global/bin",
      "/home/u/.bun/bin",
      "/home/u/.local/bin",
      "/p1",
      "/p2",
  };
  EXPECT_EQ(search_directories(places), expected);
  EXPECT_TRUE(search_directories(empty_places()).empty());
}

// Three copies exist at first; removing the winner each time reveals the next place in the order.
TEST_F(FindBinary, TheApplicationsAgentToolsFolderComesBeforeTheOthers) {
  // This folder must exist even though it stays empty, because the path app/bin/../Resources
  // resolves only through a real app/bin.
  const fs::path exe_dir = folder("app/bin");
  const fs::path own = program(dir_ / "app/Resources/agent-tools/agent-browser");
  const fs::path fixed = folder("homebrew");
  program(fixed / "agent-browser");
  const fs::path source = dir_ / "source";
  const fs::path from_source = program(source / "runtime/agent-tools/node_modules/.bin/agent-browser");
  SearchPlaces places = empty_places();
  places.executable_dir = exe_dir;
  places.source_root = source.string();
  places.fixed = {fixed};
  // The result keeps its ".." and path comparison does not normalise, so comparing with `own`
  // would fail.
  EXPECT_EQ(find_binary("agent-browser", places), exe_dir / ".." / "Resources" / "agent-tools" / "agent-browser");
  fs::remove(own);
  EXPECT_EQ(find_binary("agent-browser", places), from_source);
  fs::remove(from_source);
  EXPECT_EQ(find_binary("agent-browser", places), fixed / "agent-browser");
}

TEST_F(FindBinary, ALinkToAFileIsFoundADirectoryOrADanglingLinkIsNot) {
  const fs::path first = folder("first");
  const fs::path second = folder("second");
  fs::create_directory(first / "agent-desktop");
  fs::create_symlink(dir_ / "nowhere", second / "agent-desktop");
  SearchPlaces places = empty_places();
  places.path = first.string() + ":" + second.string();
  // Both entries carry the right name, but one is a directory and the other a link without a
  // target.
  EXPECT_EQ(find_binary("agent-desktop", places), std::nullopt);

  const fs::path target = program(dir_ / "real/agent-desktop-build");
  // create_symlink fails on an existing name, and remove() deletes the link itself.
  fs::remove(second / "agent-desktop");
  fs::create_symlink(target, second / "agent-desktop");
  // The path of the link is returned, not that of its target.
  EXPECT_EQ(find_binary("agent-desktop", places), second / "agent-desktop");
}

// Noise before the path and spaces around it are tolerated. A relative path, a missing file, a
// directory and an empty answer each count as not found.
TEST_F(FindBinary, TakesTheLoginShellsAnswerOnlyWhenItIsAnAbsoluteFile) {
  const fs::path found = program(dir_ / "elsewhere/agent-desktop");
  struct Case {
    std::string answer;
    std::optional<fs::path> result;
  };
  const std::vector<Case> cases = {
      {"profile noise\n  " + found.string() + "  \n", found},
      {"elsewhere/agent-desktop\n", std::nullopt},
      {(dir_ / "elsewhere/missing").string() + "\n", std::nullopt},
      {(dir_ / "elsewhere").string() + "\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    std::ofstream(dir_ / "answer.txt") << c.answer;
    SearchPlaces places = empty_places();
    // The fake shell ignores its arguments and prints the prepared answer.
    places.login_shell = program(dir_ / "zsh", "#!/bin/sh\ncat '" + (dir_ / "answer.txt").string() + "'\n").string();
    EXPECT_EQ(find_binary("agent-desktop", places), c.result) << c.answer;
  }
}

TEST_F(FindBinary, TheLoginShellGetsTheNameAsAnArgumentNotAsCode) {
  // The fake shell writes each of its arguments on a line of its own.
  SearchPlaces places = empty_places();
  places.login_shell =
      program(dir_ / "zsh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + (dir_ / "args").string() +
                                "'; done\n")
          .string();
  // The fake shell prints nothing, so the search ends without a result and only the recorded
  // arguments matter.
  EXPECT_EQ(find_binary("agent-browser", places), std::nullopt);
  // After -lc comes a fixed script, then "zsh" as its $0 and the program name as its $1. The fake
  // shell appends to the file, so a second start would show up as extra lines.
  EXPECT_EQ(recorded("args"), "-lc\ncommand -v -- \"$1\"\nzsh\nagent-browser\n");
}

TEST_F(FindBinary, AHangingLookUpCountsAsNotFoundAfterItsBound) {
  // exec replaces the shell with sleep, so ending that one process leaves no child behind.
  const std::string hang = "#!/bin/sh\nexec sleep 30\n";
  SearchPlaces places = empty_places();
  places.login_shell = program(dir_ / "zsh", hang).string();
  places.lookup_limit = std::chrono::milliseconds(300);
  EXPECT_EQ(find_binary("agent-browser", places), std::nullopt);

  // The hanging npm sits in a searched folder, so this look-up finds it, starts it and has to give
  // up on it as well.
  places.fixed = {folder("tools")};
  program(dir_ / "tools/npm", hang);
  EXPECT_EQ(npm_global_lookup("agent-browser", places), std::nullopt);
}

// The program lies in no searched folder and is reached only through bin under the prefix that npm
// prints. The answer counts although the fake npm prints a notice first and exits with 3.
TEST_F(FindBinary, FindsTheProgramInThePackageToolsGlobalFolder) {
  const fs::path prefix = dir_ / "npm-prefix";
  const fs::path installed = program(prefix / "bin/agent-browser");
  SearchPlaces places = empty_places();
  places.home = (dir_ / "home").string();
  // The package tool in HOME/.local/bin, answering its prefix after some noise and with a failure status.
  program(dir_ / "home/.local/bin/npm",
          "#!/bin/sh\n[ \"$1 $2\" = 'prefix -g' ] || exit 9\necho notice\necho '" + prefix.string() + "'\nexit 3\n");
  EXPECT_EQ(npm_global_lookup("agent-browser", places), installed);
  EXPECT_EQ(find_binary("agent-browser", places), installed);
  // The prefix is known here too, but it holds no file of this name.
  EXPECT_EQ(npm_global_lookup("agent-desktop", places), std::nullopt);
}

}  // namespace
