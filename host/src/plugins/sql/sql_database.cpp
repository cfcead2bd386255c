#include "plugins/sql/sql_database.hpp"
#include "plugins/sql/sql_values.hpp"

#include <sqlite3.h>

#include <cctype>

namespace morvo::sql {

// Debian's SQLite leaves foreign keys off unless asked; the page's schema expects them enforced.
const char* const kConnectionPragmas = "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;";

namespace {

struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

std::string message_of(sqlite3* db) { return sqlite3_errmsg(db); }

// Prepares the one statement of `query`. SQLite would run the first statement and silently skip the
// rest, so any statement after it is refused; white space, comments and lone semicolons may follow.
Result<Statement> prepare_one(sqlite3* db, const std::string& query) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()) + 1, &raw, &tail) != SQLITE_OK) {
    return std::unexpected(message_of(db));
  }
  Statement statement(raw);
  if (!statement) return std::unexpected(std::string("the query holds no statement"));
  const char* end = query.c_str() + query.size();
  while (tail && tail < end) {
    sqlite3_stmt* next = nullptr;
    const char* after = nullptr;
    int status = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail) + 1, &next, &after);
    Statement extra(next);
    if (status != SQLITE_OK || extra || after == tail) {
      return std::unexpected(std::string("only one statement may be run per call; the query holds more"));
    }
    tail = after;
  }
  return statement;
}

}  // namespace

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file) {
  sqlite3* handle = nullptr;
  int status = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (status != SQLITE_OK) {
    std::string message = handle ? message_of(handle) : std::string(sqlite3_errstr(status));
    sqlite3_close(handle);
    return std::unexpected(message);
  }
  std::unique_ptr<Database> db(new Database(handle));
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  char* failure = nullptr;
  if (sqlite3_exec(handle, kConnectionPragmas, nullptr, nullptr, &failure) != SQLITE_OK) {
    std::string message = failure ? failure : message_of(handle);
    sqlite3_free(failure);
    return std::unexpected(message);
  }
  return db;
}

Database::~Database() { sqlite3_close_v2(db_); }

Result<json> Database::execute(const std::string& query, const json& values) {
  auto statement = prepare_one(db_, query);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = bind_values(statement->get(), values); !bound) return std::unexpected(bound.error());
  int status;
  while ((status = sqlite3_step(statement->get())) == SQLITE_ROW) {
  }
  if (status != SQLITE_DONE) return std::unexpected(message_of(db_));
  return json{{"rowsAffected", static_cast<std::int64_t>(sqlite3_changes64(db_))},
              {"lastInsertId", static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_))}};
}

Result<json> Database::select(const std::string& query, const json& values) {
  auto statement = prepare_one(db_, query);
  if (!statement) return std::unexpected(statement.error());
  sqlite3_stmt* raw = statement->get();
  if (auto bound = bind_values(raw, values); !bound) return std::unexpected(bound.error());
  json rows = json::array();
  int columns = sqlite3_column_count(raw);
  int status;
  while ((status = sqlite3_step(raw)) == SQLITE_ROW) {
    json row = json::object();
    for (int column = 0; column < columns; ++column) {
      const char* name = sqlite3_column_name(raw, column);
      row[name ? name : ""] = column_value(raw, column);
    }
    rows.push_back(std::move(row));
  }
  if (status != SQLITE_DONE) return std::unexpected(message_of(db_));
  return rows;
}

}  // namespace morvo::sql
