// A connection keeps each statement it prepared and runs it again for the same text: every call must
// still see its own values, a failed or half-read call must leave nothing behind, and a kept statement
// must hold no lock between calls (another connection writes and checkpoints meanwhile).
#include "../fixtures/temp_dir.hpp"
#include "plugins/sql/sql_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

using namespace morvo;
using morvo::sql::Database;

namespace {

json rows_of(Database& db, const std::string& query, const json& values = json::array()) {
  auto rows = db.select(query, values);
  EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error());
  return rows ? *rows : json::array();
}

}  // namespace

TEST(SqlKeptStatements, TheSameTextRunsWithEachCallsOwnValuesAndHoldsNoLockBetweenCalls) {
  morvo::testing::TempDir dir;
  morvo::sql::Limits limits;
  limits.result_rows = 3;
  auto opened = Database::open(dir.path() / "kept.db", limits);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  Database& db = **opened;
  ASSERT_TRUE(db.execute("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)", json::array()));
  const std::string upsert = "INSERT INTO t (id, n) VALUES ($1, $2) ON CONFLICT(id) DO UPDATE SET n=$2";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(db.execute(upsert, json::array({"row" + std::to_string(i % 3), i})));

  const std::string one = "SELECT n FROM t WHERE id = $1";
  EXPECT_EQ(rows_of(db, one, json::array({"row0"})), json::parse(R"([{"n":3}])"));
  EXPECT_EQ(rows_of(db, one, json::array({"row2"})), json::parse(R"([{"n":2}])"));
  EXPECT_EQ(rows_of(db, one, json::array({"none"})), json::array());

  // A call with the wrong number of values fails, and the next call of the same text is unaffected.
  EXPECT_FALSE(db.execute(upsert, json::array({"row9"})).has_value());
  ASSERT_TRUE(db.execute(upsert, json::array({"row9", 9})));
  EXPECT_EQ(rows_of(db, one, json::array({"row9"})), json::parse(R"([{"n":9}])"));

  // A failed step (a constraint) leaves the kept statement ready for the next call.
  const std::string insert = "INSERT INTO t (id, n) VALUES ($1, $2)";
  ASSERT_TRUE(db.execute(insert, json::array({"fresh", 1})));
  EXPECT_FALSE(db.execute(insert, json::array({"fresh", 2})).has_value());
  EXPECT_TRUE(db.execute(insert, json::array({"fresher", 3})).has_value());

  // An answer past its bound stops the statement halfway through its rows; it must not stay open there.
  auto too_many = db.select("SELECT id FROM t ORDER BY id", json::array());
  ASSERT_FALSE(too_many.has_value());
  EXPECT_NE(too_many.error().find("rows an answer may hold"), std::string::npos) << too_many.error();

  // With the statements of this connection kept, another connection can still take the write lock and
  // checkpoint the whole log: none of them holds a read or write transaction open.
  auto other = Database::open(dir.path() / "kept.db");
  ASSERT_TRUE(other.has_value()) << other.error();
  EXPECT_TRUE((*other)->execute("BEGIN IMMEDIATE", json::array()).has_value());
  EXPECT_TRUE((*other)->execute("UPDATE t SET n = 100 WHERE id = $1", json::array({"row1"})).has_value());
  EXPECT_TRUE((*other)->execute("COMMIT", json::array()).has_value());
  EXPECT_EQ(rows_of(db, one, json::array({"row1"})), json::parse(R"([{"n":100}])"));
  // A checkpoint that truncates the log waits for no reader: SQLite reports it busy when one remains.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "kept.db").c_str(), &raw), SQLITE_OK);
  // Reading once makes the connection see the log, which a checkpoint needs.
  ASSERT_EQ(sqlite3_exec(raw, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  int log_frames = -1;
  int copied = -1;
  EXPECT_EQ(sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log_frames, &copied), SQLITE_OK) << sqlite3_errmsg(raw);
  EXPECT_EQ(log_frames, 0);
  sqlite3_close(raw);
}
