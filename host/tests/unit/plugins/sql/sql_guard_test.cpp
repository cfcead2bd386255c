// The SQL plugin against hostile statements: reaching other files or the process's memory through the
// statement text or the database's own path, statements and answers without end, and parameter styles
// that would bind the wrong value. Each is refused with a sentence, writes nothing, and leaves the
// connection serving.
#include "fixtures/sql_harness.hpp"
#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace morvo;
using morvo::testing::SqlHarness;
namespace fs = std::filesystem;

namespace {

// Every request names the database in this form. On disk it is test.db inside the harness's
// folder, which is the path the tests wait on or look in.
const std::string kDb = "sqlite:test.db";

// Builds the request that both execute and select take. A braced list such as {"a"} becomes a JSON
// array whose first element binds to $1; without one, an empty array is sent.
json exec(const std::string& query, json values = json::array()) { return {{"db", kDb}, {"query", query}, {"values", values}}; }

// Lists folders as well as files at any depth, so an empty result means nothing at all was
// created. The iterator throws if dir does not exist.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

struct Refused {
  const char* what;
  std::string query;
  std::string error;
};

// kDb must already be loaded, because each refusal is followed by a select on it. The error is
// compared whole, so a case that fails for another reason does not pass. EXPECT rather than ASSERT
// lets the remaining cases run, and c.what tells which one broke.
void expect_refused(SqlHarness& h, const std::vector<Refused>& cases, const char* command = "execute") {
  for (const auto& c : cases) {
    auto reply = h.call(command, exec(c.query));
    EXPECT_FALSE(reply.ok) << c.what;
    EXPECT_EQ(reply.value, c.error) << c.what;
    // The connection still serves.
    EXPECT_EQ(h.call("select", exec("SELECT 1 AS one")).value, json::parse(R"([{"one":1}])")) << c.what;
  }
}

}  // namespace

TEST(SqlReach, AStatementCannotReachAnotherFileASettingOrTheProcessMemory) {
  morvo::testing::TempDir outside("morvo-sql-outside");
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (x)")).ok);
  const std::string out = outside.path().string();
  const std::string attach = "a statement may use only its own database: ATTACH and VACUUM are not allowed";
  expect_refused(h, {
      {"an absolute path", "ATTACH '" + out + "/a.db' AS other", attach},
      {"a relative path", "ATTACH '../morvo-sql-escape.db' AS other", attach},
      {"a file: address that creates", "ATTACH 'file:" + out + "/b.db?mode=rwc' AS other", attach},
      {"an in-memory database", "ATTACH ':memory:' AS other", attach},
      {"a copy elsewhere", "VACUUM INTO '" + out + "/c.db'", attach},
      {"a copy beside it", "VACUUM INTO 'copy.db'", attach},
      {"a plain vacuum", "VACUUM", attach},
      {"detaching", "DETACH DATABASE main", "a statement may use only its own database: DETACH is not allowed"},
      {"moving temporary files", "PRAGMA temp_store_directory = '" + out + "'", "PRAGMA temp_store_directory with a value is not allowed"},
      {"writing the schema", "PRAGMA writable_schema = ON", "PRAGMA writable_schema with a value is not allowed"},
      {"changing an allowed setting", "PRAGMA journal_mode = DELETE", "PRAGMA journal_mode with a value is not allowed"},
      {"turning keys off", "PRAGMA foreign_keys = OFF", "PRAGMA foreign_keys with a value is not allowed"},
      {"reading an unlisted setting", "PRAGMA temp_store_directory", "PRAGMA temp_store_directory is not allowed"},
      {"an address from the tokenizer", "SELECT fts3_tokenizer('simple') AS p", "the function fts3_tokenizer is not allowed"},
      {"a forged tokenizer", "SELECT FTS3_Tokenizer('simple', x'0100000000000000')", "the function fts3_tokenizer is not allowed"},
      {"inside a later statement", "SELECT 1; ATTACH 'x.db' AS other", "only one statement may be run per call; the query holds more"},
  });
  // The right sentence alone would not show that nothing was created before the refusal, so the
  // disk is checked too.
  EXPECT_TRUE(files_in(outside.path()).empty());
  EXPECT_FALSE(fs::exists(h.dir().parent_path() / "morvo-sql-escape.db"));
  EXPECT_FALSE(fs::exists(h.dir() / "copy.db"));
  EXPECT_FALSE(fs::exists(h.dir() / "x.db"));
  // Only the failure is checked here, not its wording.
  EXPECT_FALSE(h.call("select", exec("SELECT load_extension('libm.so.6') AS l")).ok);
  // What stays open: the connection's settings read back, the schema, and the engine's own functions.
  EXPECT_EQ(h.call("select", exec("PRAGMA foreign_keys")).value, json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(h.call("select", exec("PRAGMA table_info(t)")).value[0]["name"], "x");
  EXPECT_EQ(h.call("select", exec("SELECT upper($1) AS u", {"a"})).value, json::parse(R"([{"u":"A"}])"));
}

TEST(SqlReach, ADatabaseFileMustBeAPlainFileInTheDataFolder) {
  morvo::testing::TempDir outside("morvo-sql-outside");
  SqlHarness h;
  // No load has run yet, so the folder is made here to be sure the links have somewhere to go.
  fs::create_directories(h.dir());
  // The target does not exist. Opening the database through this link could create it in the
  // outside folder, which the emptiness check after the loop would catch.
  fs::create_symlink(outside.path() / "target.db", h.dir() / "linked.db");
  // walled.db itself is never created; only its journal name is taken by a link. The error must
  // therefore name walled.db-wal, not the database that was asked for.
  fs::create_symlink(outside.path() / "wal", h.dir() / "walled.db-wal");
  fs::create_symlink(outside.path(), h.dir() / "folder.db");
  struct Case {
    const char* what;
    std::string name;
    std::string error;
  } cases[] = {
      {"a link to a file elsewhere", "sqlite:linked.db", "database file linked.db is a link: a database must be a plain file in the data folder"},
      {"a link beside it for the journal", "sqlite:walled.db", "database file walled.db-wal is a link: a database must be a plain file in the data folder"},
      {"a link to a folder", "sqlite:folder.db", "database file folder.db is a link: a database must be a plain file in the data folder"},
  };
  for (const auto& c : cases) {
    auto reply = h.call("load", {{"db", c.name}});
    EXPECT_FALSE(reply.ok) << c.what;
    EXPECT_EQ(reply.value, c.error) << c.what;
  }
  EXPECT_TRUE(files_in(outside.path()).empty());
  // The data folder itself may be reached through a link (a home folder moved elsewhere).
  morvo::testing::TempDir elsewhere("morvo-sql-home");
  fs::create_symlink(h.dir(), elsewhere.path() / "data");
  // A second plugin object is built directly on the linked path. The file it creates must then
  // show up under the real folder, h.dir().
  sql::SqlCommands through_link(elsewhere.path() / "data");
  morvo::testing::LaterCalls calls;
  EXPECT_TRUE(calls.call(through_link.table(), "load", {{"db", "sqlite:plain.db"}}).ok);
  EXPECT_TRUE(fs::exists(h.dir() / "plain.db"));
}

TEST(SqlBounds, AStatementOrAnswerPastItsBoundIsStoppedAndTheConnectionServesOn) {
  // The expected sentences quote these limits (300 ms, 100 rows, 64 KiB, 1 MiB), so changing a
  // number here means changing the text below.
  SqlHarness h({.statement_time = std::chrono::milliseconds(300), .result_rows = 100, .result_bytes = 64 * 1024, .value_bytes = 1 << 20});
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (x)")).ok);
  // The recursion has no end condition: only a LIMIT in the query or one of the plugin's bounds
  // ends it.
  const std::string counting = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) ";
  // Each query is shaped to meet one bound first. count(*) gives no row until it ends, so only
  // time can stop it. Twenty blobs of 4000 bytes make 80000, over 65536, with far fewer than 100
  // rows. hex() doubles 600000 bytes to 1200000 characters, over 1048576, though the blob itself
  // fits.
  expect_refused(h,
                 {
                     {"counting for ever", counting + "SELECT count(*) FROM c", "the statement ran longer than the 300 ms a statement may take and was stopped"},
                     {"rows for ever", counting + "SELECT n FROM c", "the result holds more than the 100 rows an answer may hold: ask for fewer"},
                     {"one row past", counting + "SELECT n FROM c LIMIT 101", "the result holds more than the 100 rows an answer may hold: ask for fewer"},
                     {"large rows", counting + "SELECT n, zeroblob(4000) AS b FROM c LIMIT 20", "the result is larger than the 64 KiB an answer may hold: ask for less"},
                     {"a value made too large", "SELECT zeroblob(2000000) AS b", "a value would be larger than the 1 MiB a value may hold"},
                     {"a text made too large", "SELECT hex(zeroblob(600000)) AS b", "a value would be larger than the 1 MiB a value may hold"},
                 },
                 "select");
  expect_refused(h, {{"writing for ever", morvo::testing::kEndlessWrite, "the statement ran longer than the 300 ms a statement may take and was stopped"}});
  // One byte over the limit, at 1048577. The sentence counts values from 1, in step with $1.
  auto large = h.call("execute", exec("INSERT INTO t VALUES ($1)", {std::string((1 << 20) + 1, 'x')}));
  EXPECT_EQ(large.value, "value 1 is larger than the 1 MiB a value may hold");
  // Exactly at the bounds still answers.
  auto rows = h.call("select", exec(counting + "SELECT n FROM c LIMIT 100"));
  ASSERT_TRUE(rows.ok) << rows.value;
  EXPECT_EQ(rows.value.size(), 100u);
  // The bound text is far larger than the 64 KiB answer limit, yet it passes: that limit is on
  // what comes back, here a single number.
  EXPECT_EQ(h.call("select", exec("SELECT length($1) AS n", {std::string(1 << 20, 'x')})).value, json::parse(R"([{"n":1048576}])"));
  // Neither the stopped write nor the refused insert may leave a row behind.
  EXPECT_EQ(h.call("select", exec("SELECT count(*) AS n FROM t")).value, json::parse(R"([{"n":0}])"));
}

TEST(SqlBounds, ClosingOrEndingThePluginStopsTheStatementRunning) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("load", {{"db", "sqlite:second.db"}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (x)")).ok);
  // send returns while the statement is still running, and await collects its reply later. That
  // leaves room to close the database in between.
  auto endless = h.send("execute", exec(morvo::testing::kEndlessWrite));
  // Without this wait the close could arrive before the statement had begun, and the test would
  // not show a running one being stopped.
  morvo::testing::wait_until_writing(h.dir() / "test.db");
  // Closing another database leaves it running; closing everything stops it.
  EXPECT_EQ(h.call("close", {{"db", "sqlite:second.db"}}).value, true);
  // A close that names no database closes all of them.
  EXPECT_EQ(h.call("close", json::object()).value, true);
  EXPECT_EQ(h.await(endless).value, "the statement was stopped: its database is closing");

  h.restart();
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  auto again = h.send("execute", exec(morvo::testing::kEndlessWrite));
  morvo::testing::wait_until_writing(h.dir() / "test.db");
  // Ending the plugin must still deliver the pending reply, with the same sentence as a close.
  h.stop();
  EXPECT_EQ(h.await(again).value, "the statement was stopped: its database is closing");
}

TEST(SqlBinding, OnlyDollarNumberedParametersAreAccepted) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (a, b, c)")).ok);
  // Each query has three places for three values, so the count is never the reason for refusal.
  // The sentence names the first unsupported parameter: ?2 in (?2, ?1, ?1), but ?1 in ($2, ?1,
  // $2), as $2 is accepted. A dollar sign is not enough: $a has no number, and numbering starts at
  // 1, so $0 is refused.
  struct Case {
    std::string query;
    std::string parameter;
  } cases[] = {
      {"INSERT INTO t VALUES ($2, ?1, $2)", "?1"},  // SQLite would give ?1 the value of $2's slot
      {"INSERT INTO t VALUES (?2, ?1, ?1)", "?2"},
      {"INSERT INTO t VALUES (?, ?, ?)", "?"},
      {"INSERT INTO t VALUES ($1, ?, $2)", "?"},
      {"INSERT INTO t VALUES (@a, $1, $2)", "@a"},
      {"INSERT INTO t VALUES ($a, $1, $2)", "$a"},
      {"INSERT INTO t VALUES ($0, $1, $2)", "$0"},
  };
  for (const auto& c : cases) {
    auto reply = h.call("execute", exec(c.query, {"one", "two", "three"}));
    EXPECT_FALSE(reply.ok) << c.query;
    EXPECT_EQ(reply.value, "the parameter " + c.parameter + " is not supported: write $1, $2, ... and pass the values in that order") << c.query;
  }
  EXPECT_EQ(h.call("select", exec("SELECT count(*) AS n FROM t")).value, json::parse(R"([{"n":0}])"));
  // A question mark that is text, a quoted name or a comment is no parameter.
  auto quoted = h.call("select", exec("SELECT '?1' AS \"a?\", $1 AS [b?] -- ?\n /* ?2 */", {"v"}));
  // Column a? holds the literal text ?1, while b? holds v, bound through $1, the only real
  // parameter.
  EXPECT_EQ(quoted.value, json::parse(R"([{"a?":"?1","b?":"v"}])"));
}
