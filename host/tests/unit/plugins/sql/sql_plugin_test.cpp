// The SQL plugin's commands without a window: names, binding, reading back, refusals that run nothing,
// the order of answers, and closing. The page-level checks (the sync store's statements through the real
// window and the headless dispatcher) live with the page's tests.
#include "dispatch/answer.hpp"
#include "plugins/sql/sql_commands.hpp"
#include "fixtures/sql_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

using namespace morvo;
using namespace std::chrono_literals;

namespace {

using morvo::testing::SqlHarness;

// The part after `sqlite:` becomes the file name in the harness folder, so this one is `test.db`,
// the file later tests look for under `h.dir()`.
const std::string kDb = "sqlite:test.db";

// Builds the arguments that `execute` and `select` share. Leaving out `values` sends an empty
// list, so the key is present in each call built here; the cases that need it missing or of
// another kind write their arguments by hand.
json exec(const std::string& query, json values = json::array()) { return {{"db", kDb}, {"query", query}, {"values", values}}; }

}  // namespace

TEST(SqlNames, OnlyAPlainFileNameInTheDataFolderIsAccepted) {
  const std::filesystem::path folder = "/data";
  // Two dots inside a longer name are harmless: only a name that is wholly `.` or `..`, or that
  // holds a slash, leads to another folder.
  EXPECT_EQ(sql::database_file(folder, "sqlite:vuri-sync.db").value(), "/data/vuri-sync.db");
  EXPECT_EQ(sql::database_file(folder, "sqlite:a..b.db").value(), "/data/a..b.db");
  // The prefix is matched by case, so `SQLITE:` is refused. The last entry gives its length, 13,
  // because a plain literal would end at the NUL and leave `sqlite:x`, a name that is fine.
  for (const std::string& refused : std::vector<std::string>{"sqlite:../x.db", "sqlite:/etc/passwd", "x.db", "sqlite:", "sqlite:..", "sqlite:.",
                              "sqlite:dir/x.db", "SQLITE:x.db", std::string("sqlite:x\0y.db", 13)}) {
    auto file = sql::database_file(folder, refused);
    ASSERT_FALSE(file.has_value()) << refused;
    EXPECT_EQ(file.error(), "database name must be sqlite: followed by a file name") << refused;
  }
}

// SQLite numbers `$` parameters by first appearance, not by their digits. In the first case `$2`
// appears first and so has index 1; binding by index alone would put "one" in column a, where
// "two" is expected. The second case passes three values but never mentions `$2`, which is allowed
// because the highest number used is 3.
TEST(SqlBinding, NumberedParametersTakeTheirValueWhereverAndHoweverOftenTheyAppear) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (a, b, c)")).ok);
  struct Case {
    const char* what;
    std::string query;
    json values;
    json row;
  } cases[] = {
      {"$2 before $1 and twice", "INSERT INTO t (a, b, c) VALUES ($2, $1, $2)", {"one", "two"}, {{"a", "two"}, {"b", "one"}, {"c", "two"}}},
      {"$3 alone past $1", "INSERT INTO t (a, b, c) VALUES ($3, $1, NULL)", {"x", "y", "z"}, {{"a", "z"}, {"b", "x"}, {"c", nullptr}}},
  };
  for (const auto& c : cases) {
    // The table is shared by the cases, so it is emptied first and the select below can return
    // only this case's row.
    ASSERT_TRUE(h.call("execute", exec("DELETE FROM t")).ok);
    auto inserted = h.call("execute", exec(c.query, c.values));
    ASSERT_TRUE(inserted.ok) << c.what << ": " << inserted.value;
    EXPECT_EQ(inserted.value["rowsAffected"], 1) << c.what;
    auto rows = h.call("select", exec("SELECT a, b, c FROM t"));
    EXPECT_EQ(rows.value, json::array({c.row})) << c.what;
  }
}

TEST(SqlBinding, ValuesReadBackAsTheirOwnKinds) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  // SQLite has no boolean type, so true and false come back as 1 and 0, and a blob comes back as a
  // list of its bytes: x'00ff10' gives 0, 255, 16. The last column is the largest signed 64-bit
  // integer, which would lose digits if it passed through a double.
  auto rows = h.call("select", exec("SELECT $1 AS n, $2 AS t, $3 AS f, $4 AS i, $5 AS r, $6 AS s, x'00ff10' AS b, 9223372036854775807 AS big",
                                    {nullptr, true, false, 9007199254740991LL, 1.5, "é🙂"}));
  ASSERT_TRUE(rows.ok) << rows.value;
  // Comparing the dumped text rather than the values also checks the column order and that whole
  // numbers are not written as fractions.
  EXPECT_EQ(rows.value.dump(), R"([{"n":null,"t":1,"f":0,"i":9007199254740991,"r":1.5,"s":"é🙂","b":[0,255,16],"big":9223372036854775807}])");
}

// Each case must be refused with its exact text, and the table they all share must still be there
// and empty at the end. The first case matters most: its INSERT is valid alone, so running
// statements until the extra one is found would leave a row behind.
TEST(SqlRefusals, NothingRunsWhenTheCallCannotBeRunAsWritten) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (id TEXT PRIMARY KEY)")).ok);
  struct Case {
    const char* what;
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"two statements", "execute", exec("INSERT INTO t VALUES ('a'); DROP TABLE t"), "only one statement may be run per call; the query holds more"},
      {"too few values", "execute", exec("INSERT INTO t VALUES ($1)"), "the statement takes 1 value but 0 were given"},
      {"too many values", "execute", exec("INSERT INTO t VALUES ($1)", {"a", "b"}), "the statement takes 1 value but 2 were given"},
      {"a named parameter", "execute", exec("INSERT INTO t VALUES (:x)", {"a"}), "the parameter :x is not supported: write $1, $2, ... and pass the values in that order"},
      {"an object value", "execute", exec("INSERT INTO t VALUES ($1)", json::array({json::object({{"a", 1}})})),
       "value 1 cannot be stored: expected null, a boolean, a number or a text, got object"},
      {"a list value", "select", exec("SELECT $1, $2", json::array({1, json::array()})),
       "value 2 cannot be stored: expected null, a boolean, a number or a text, got array"},
      {"values not a list", "execute", {{"db", kDb}, {"query", "SELECT 1"}, {"values", "a"}}, "invalid args `values` for command `execute`: expected a list"},
      {"no query", "select", {{"db", kDb}}, "invalid args `query` for command `select`: expected a text"},
      {"no statement", "execute", exec("  -- nothing\n"), "the query holds no statement"},
      {"a syntax error", "execute", exec("INSERT INTO t VALUE ('a')"), "near \"VALUE\": syntax error"},
      {"not loaded", "select", {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", json::array()}}, "database sqlite:other.db is not loaded"},
      {"an unknown command", "drop", {{"db", kDb}}, "plugin:sql|drop is not supported"},
  };
  for (const auto& c : cases) {
    auto reply = h.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.what;
    EXPECT_EQ(reply.value, c.error) << c.what;
  }
  // A count of 0 shows both that no refused insert ran and that the DROP did not.
  EXPECT_EQ(h.call("select", exec("SELECT count(*) AS n FROM t")).value, json::parse(R"([{"n":0}])"));
  ASSERT_TRUE(h.call("execute", exec("INSERT INTO t VALUES ($1)", {"a"})).ok);
  // Unlike the cases above, this statement is well formed and fails only while running, on the
  // repeated key; the answer then carries SQLite's own message.
  auto twice = h.call("execute", exec("INSERT INTO t VALUES ($1)", {"a"}));
  EXPECT_FALSE(twice.ok);
  EXPECT_EQ(twice.value, "UNIQUE constraint failed: t.id");
}

TEST(SqlConnections, AreOpenedWithForeignKeysTheWalJournalAndReusedOnASecondLoad) {
  SqlHarness h;
  // A load answers with the database name it was given, the first time and when the database is
  // already open.
  EXPECT_EQ(h.call("load", {{"db", kDb}}).value, kDb);
  EXPECT_EQ(h.call("load", {{"db", kDb}}).value, kDb);
  // Foreign key checks are a setting of each connection and not of the file, so they have to be
  // switched on at every open.
  EXPECT_EQ(h.call("select", exec("PRAGMA foreign_keys")).value, json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(h.call("select", exec("PRAGMA journal_mode")).value, json::parse(R"([{"journal_mode":"wal"}])"));
  // A temporary table lives on one connection only: the second load must not have opened another.
  ASSERT_TRUE(h.call("execute", exec("CREATE TEMP TABLE mine (x)")).ok);
  EXPECT_TRUE(h.call("select", exec("SELECT * FROM mine")).ok);
  EXPECT_TRUE(std::filesystem::exists(h.dir() / "test.db"));
}

TEST(SqlConnections, AnswerInTheOrderTheCallsCame) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (n INTEGER)")).ok);
  // Calls are sent without waiting, so many can be queued at once; their ids are kept in sending
  // order to compare with the order of the answers.
  std::vector<std::uint64_t> sent;
  for (int i = 0; i < 200; ++i) {
    // Even turns count and odd turns insert, so the count sent at turn i has i / 2 inserts before
    // it: at turn 4 those of turns 1 and 3, which makes 2.
    sent.push_back(i % 2 ? h.send("execute", exec("INSERT INTO t VALUES ($1)", {i})) : h.send("select", exec("SELECT count(*) AS n FROM t")));
  }
  for (std::size_t i = 0; i < sent.size(); ++i) {
    auto reply = h.await(sent[i]);
    ASSERT_TRUE(reply.ok) << reply.value;
    // Each count sees exactly the inserts sent before it.
    if (i % 2 == 0) {
      EXPECT_EQ(reply.value[0]["n"], i / 2);
    }
  }
  auto order = h.order();
  // The harness also recorded the load and the CREATE TABLE, so only the last 200 answers are
  // compared.
  std::vector<std::uint64_t> tail(order.end() - 200, order.end());
  EXPECT_EQ(tail, sent);
}

TEST(SqlConnections, CloseEndsUseUntilTheNextLoadAndKeepsTheRows) {
  SqlHarness h;
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  ASSERT_TRUE(h.call("load", {{"db", "sqlite:second.db"}}).ok);
  ASSERT_TRUE(h.call("execute", exec("CREATE TABLE t (x)")).ok);
  // The close stops the statement running then; the one queued behind it still runs.
  auto endless = h.send("execute", exec(morvo::testing::kEndlessWrite));
  // The close must find the endless statement already running; sent any earlier, it would not test
  // stopping one midway.
  morvo::testing::wait_until_writing(h.dir() / "test.db");
  auto insert = h.send("execute", exec("INSERT INTO t VALUES ('kept')"));
  EXPECT_EQ(h.call("close", {{"db", kDb}}).value, true);
  EXPECT_EQ(h.await(endless).value, "the statement was stopped: its database is closing");
  EXPECT_TRUE(h.await(insert).ok);
  // The insert was answered after the close was asked for, yet a new call is refused: work queued
  // before a close is finished, work sent after it is not taken.
  EXPECT_EQ(h.call("select", exec("SELECT x FROM t")).value, "database sqlite:test.db is not loaded");
  // Without a `db` argument close applies to every open database, which is why second.db is gone
  // as well on the next line.
  EXPECT_EQ(h.call("close", json::object()).value, true);
  EXPECT_EQ(h.call("select", {{"db", "sqlite:second.db"}, {"query", "SELECT 1"}}).value, "database sqlite:second.db is not loaded");
  // Closing when nothing is open still answers true and is not an error.
  EXPECT_EQ(h.call("close", json::object()).value, true);

  h.restart();
  ASSERT_TRUE(h.call("load", {{"db", kDb}}).ok);
  // The one row is the queued insert, so the stopped statement left nothing in the table.
  EXPECT_EQ(h.call("select", exec("SELECT x FROM t")).value, json::parse(R"([{"x":"kept"}])"));
}

TEST(SqlConnections, AFileThatCannotBeOpenedIsReportedAndTriedAgainOnTheNextLoad) {
  SqlHarness h;
  // A folder standing where the file should be makes the open fail, whatever rights the test runs
  // with.
  std::filesystem::create_directories(h.dir() / "taken.db");
  auto failed = h.call("load", {{"db", "sqlite:taken.db"}});
  EXPECT_FALSE(failed.ok);
  // The failed load must not leave an entry that later calls would take for an open database.
  EXPECT_EQ(h.call("select", {{"db", "sqlite:taken.db"}, {"query", "SELECT 1"}}).value, "database sqlite:taken.db is not loaded");
  std::filesystem::remove(h.dir() / "taken.db");
  EXPECT_TRUE(h.call("load", {{"db", "sqlite:taken.db"}}).ok);
}

TEST(LaterAnswers, AreGivenOnceAndADroppedCallIsStillAnswered) {
  Outbox outbox{[] {}};
  {
    Answer answer(outbox, 7);
    // Copies share one right to answer: the copy uses it first, so what the original says
    // afterwards is discarded.
    Answer copy = answer;
    copy(json("first"));
    answer(json("second"));
    // Never called, so its destructor at the end of this block has to answer for call 8. The
    // outbox is therefore read only after the block.
    Answer dropped(outbox, 8);
  }
  auto items = outbox.take_all();
  ASSERT_EQ(items.size(), 2u);
  auto first = std::get<Reply>(items[0]);
  auto second = std::get<Reply>(items[1]);
  EXPECT_EQ(first.call, 7u);
  EXPECT_EQ(first.value, "first");
  EXPECT_EQ(second.call, 8u);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "the call ended without an answer");
}
