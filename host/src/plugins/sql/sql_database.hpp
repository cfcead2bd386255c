#pragma once
// One SQLite connection as the page uses it: opened with foreign keys on, the WAL journal and a busy
// timeout; each statement runs alone with its values bound, never spliced into the text.
#include "dispatch/commands.hpp"

#include <filesystem>
#include <memory>
#include <string>

struct sqlite3;

namespace morvo::sql {

// SQLite's own busy handler waits up to this long for another connection's lock.
inline constexpr int kBusyTimeoutMs = 5000;

class Database {
 public:
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // {rowsAffected, lastInsertId}
  Result<json> execute(const std::string& query, const json& values);
  // The rows, each an object of column name -> value in column order.
  Result<json> select(const std::string& query, const json& values);

 private:
  explicit Database(sqlite3* handle) : db_(handle) {}
  sqlite3* db_;
};

// The pragmas every connection starts with, as statements (the benchmark's C loop runs the same).
extern const char* const kConnectionPragmas;

}  // namespace morvo::sql
