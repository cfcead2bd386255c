// morvo-dispatch as a real child process: a refused line still names its call where the id can be read,
// and the end of its input stops an SQL statement that would otherwise keep it running for ever.
#include "fixtures/sql_harness.hpp"
#include "fixtures/temp_dir.hpp"
#include "dispatch/outbox.hpp"
#include "dispatch/identity.hpp"
#include "process/child_groups.hpp"
#include "process/process_runner.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

namespace {

using morvo::json;

const std::string kProgram = std::string(MORVO_TEST_BINARY_DIR) + "/../morvo-dispatch";

TEST(DispatchRefusals, ALineThatIsNotValidTextIsAnsweredWithItsCallsId) {
  // The id is the one expected in the answer, which differs from the one sent where that cannot be
  // read or is not valid text itself.
  struct Case {
    const char* what;
    std::string line;
    json id;
  } cases[] = {
      {"a lone high surrogate", R"({"id":1,"cmd":"system_memory_gb","args":{"t":"\ud800"}})", 1},
      {"a lone low surrogate", R"({"id":"two","cmd":"system_memory_gb","args":{"t":"a\uDC00b"}})", "two"},
      {"a high surrogate before a letter", R"({"cmd":"x","args":{"t":"\ud83dx"},"id":3})", 3},
      {"two high surrogates", R"({"id":4,"args":{"t":"\ud83d\ud83d"},"cmd":"x"})", 4},
      {"an encoded surrogate", "{\"id\":5,\"cmd\":\"x\",\"args\":{\"t\":\"\xed\xa0\x80\"}}", 5},
      {"bytes that are not UTF-8", "{\"id\":6,\"cmd\":\"x\",\"args\":{\"t\":\"\xff\xfe\"}}", 6},
      {"a surrogate in a key", R"({"id":7,"cmd":"x","args":{"\udfff":1}})", 7},
      {"an id holding one", R"({"id":"\ud800","cmd":"x"})", "\xef\xbf\xbd"},
      {"no JSON at all", "not json \xed\xa0\x80", nullptr},
      {"an escaped backslash before u", R"({"id":9,"cmd":"x","args":{"t":"\\ud800"}})", 9},
  };
  // All the lines go to a single process, so a line that broke the reader would also cost the
  // answers after it.
  std::string input;
  for (const auto& c : cases) input += c.line + "\n";
  auto run = morvo::process::run({.argv = {kProgram}, .input = input, .time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(run.has_value()) << run.error();
  ASSERT_TRUE(run->succeeded()) << run->error_output;
  std::vector<json> answers;
  std::istringstream out(run->output);
  for (std::string line; std::getline(out, line);) answers.push_back(json::parse(line));
  // One answer for each line. This has to be checked before the map below, where a repeated id
  // would overwrite an earlier answer unnoticed.
  ASSERT_EQ(answers.size(), std::size(cases)) << run->output;
  std::map<std::string, json> by_id;
  for (const auto& answer : answers) by_id[answer["id"].dump()] = answer;
  for (const auto& c : cases) {
    // Both sides use the id's JSON text as the key, so the string "two" is looked up with its
    // quotes and a missing id as null.
    auto found = by_id.find(c.id.dump());
    ASSERT_NE(found, by_id.end()) << c.what << "\n" << run->output;
    // The escaped backslash makes a valid call of an unknown command; every other line is refused.
    if (c.id != 9) {
      EXPECT_EQ(found->second["error"], "call refused: it is not valid JSON") << c.what;
    }
  }
  // JSON reads the doubled backslash as one plain backslash followed by the letters ud800, so no
  // surrogate arises and the call gets as far as the command lookup.
  EXPECT_EQ(by_id["9"]["error"], "Command x not found");
}

// Reads the child's output until it closes.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // The minute applies to each wait and not to the whole read. A timeout or an error ends the
    // loop with the text gathered so far.
    if (::poll(&ready, 1, 60'000) <= 0) break;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    // Zero means that every writer has closed its end; a negative count is a read error.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(DispatchRefusals, TheEndOfInputStopsARunningStatement) {
  morvo::testing::TempDir data("morvo-dispatch-data");
  ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  // Asked for after the variable is set, so it names the same folder that the child, which
  // inherits the environment, will use.
  const auto folder = morvo::default_app_data_dir(morvo::kAppIdentifier);
  // With its own end of the input pipe the test decides when the input ends, which a plain run
  // with fixed input would not allow.
  auto child = morvo::process::spawn({kProgram}, {.input = morvo::process::Stream::pipe, .output = morvo::process::Stream::pipe});
  ASSERT_TRUE(child.has_value()) << child.error();
  const std::string lines =
      json{{"id", 1}, {"cmd", "plugin:sql|load"}, {"args", {{"db", "sqlite:t.db"}}}}.dump() + "\n" +
      json{{"id", 2}, {"cmd", "plugin:sql|execute"}, {"args", {{"db", "sqlite:t.db"}, {"query", "CREATE TABLE t (x)"}}}}.dump() + "\n" +
      json{{"id", 3}, {"cmd", "plugin:sql|execute"}, {"args", {{"db", "sqlite:t.db"}, {"query", morvo::testing::kEndlessWrite}}}}.dump() + "\n";
  // The three calls build on each other: open the database, create the table, then write to it
  // without end.
  ASSERT_EQ(::write(child->input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // Closing the input earlier could end the program before the third statement had begun, and
  // nothing running would have been stopped.
  morvo::testing::wait_until_writing(folder / "t.db");
  ::close(child->input);
  // Output is drained before the child is reaped, since a child blocked on a full pipe would never
  // exit.
  const std::string output = read_all(child->output);
  ::close(child->output);
  auto status = morvo::process::reap_leader(child->pid, true);
  ASSERT_TRUE(status.has_value());
  // Death by a signal would fail here; the program has to leave by itself with status 0.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // Searched for as text because the answers to the other calls are in the same output. This also
  // fixes the order of the keys.
  EXPECT_NE(output.find(R"({"id":3,"ok":false,"error":"the statement was stopped: its database is closing"})"), std::string::npos) << output;
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
