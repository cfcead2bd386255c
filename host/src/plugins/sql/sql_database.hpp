#pragma once
// One SQLite connection as the page uses it: opened with foreign keys on, the WAL journal and a busy
// timeout; each statement runs alone with its values bound, never spliced into the text, inside the
// guard's reach and bounds (sql_guard.hpp).
#include "dispatch/commands.hpp"
#include "plugins/sql/sql_guard.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace morvo::sql {

// SQLite's own busy handler waits up to this long for another connection's lock.
inline constexpr int kBusyTimeoutMs = 5000;

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file, const Limits& limits = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // {rowsAffected, lastInsertId}
  Result<json> execute(const std::string& query, const json& values);
  // The rows, each an object of column name -> value in column order.
  Result<json> select(const std::string& query, const json& values);

  // Stops the statement running now, if any; callable from any thread while the database lives.
  void interrupt();

 private:
  Database(sqlite3* handle, const Limits& limits) : db_(handle), limits_(limits) {}
  // The statement of `query`, prepared once per connection and kept, reset and bound to `values`.
  Result<sqlite3_stmt*> prepare(const std::string& query, const json& values);
  // Steps the statement to its end, handing each row to `row`; an error from `row` stops it.
  Result<Unit> run(sqlite3_stmt* statement, const std::function<Result<Unit>()>& row);
  std::string failure(int status);
  static int progress(void* self);

  sqlite3* db_;
  Limits limits_;
  // Prepared statements by query text: the page runs the same few texts over and over, and preparing
  // costs more than running a small upsert. Each is reset when its call ends, so none holds a lock.
  std::unordered_map<std::string, Statement> statements_;
  std::string refusal_;  // the guard's reason for the statement it last refused
  // When the running statement is stopped; never while none runs (reading the schema runs statements too).
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  std::mutex running_mutex_;
  bool running_ = false;
};

// The pragmas every connection starts with, as statements (the benchmark's C loop runs the same).
extern const char* const kConnectionPragmas;

}  // namespace morvo::sql
