#include "plugins/sql/sql_database.hpp"
#include "plugins/sql/sql_values.hpp"

#include <sqlite3.h>

#include <new>

namespace morvo::sql {

// Debian's SQLite leaves foreign keys off unless asked; the page's schema expects them enforced.
const char* const kConnectionPragmas = "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;";

void FinalizeStatement::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

namespace {

// How many virtual machine steps pass between two looks at the clock: a few microseconds of work.
constexpr int kProgressSteps = 1000;

// Kept prepared statements per connection; past this many the cache starts again (a page that builds
// texts freely must not grow it without end).
constexpr std::size_t kKeptStatements = 64;

// Resets a kept statement when its call ends, however it ends, so that it holds no lock or read.
struct ResetWhenDone {
  sqlite3_stmt* statement;
  ~ResetWhenDone() { sqlite3_reset(statement); }
};

std::string message_of(sqlite3* db) { return sqlite3_errmsg(db); }

// Prepares the one statement of `query`. SQLite would run the first statement and silently skip the
// rest, so any statement after it is refused; white space, comments and lone semicolons may follow. A
// statement the guard refused fails with the guard's reason, which it leaves in `refusal`.
Result<Statement> prepare_one(sqlite3* db, const std::string& query, const std::string& refusal) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), static_cast<int>(query.size()) + 1, &raw, &tail) != SQLITE_OK) {
    return std::unexpected(refusal.empty() ? message_of(db) : refusal);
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

// What a column's value adds to the answer: its text, or a blob at up to four characters a byte as the
// list of numbers it becomes, plus a little for the value itself.
std::size_t answer_bytes(sqlite3_stmt* statement, int column) {
  constexpr std::size_t kPerValue = 16;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_TEXT:
      return kPerValue + static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB:
      return kPerValue + 4 * static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
    default:
      return kPerValue;
  }
}

}  // namespace

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file, const Limits& limits) {
  sqlite3* handle = nullptr;
  int status = sqlite3_open_v2(file.c_str(), &handle,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (status != SQLITE_OK) {
    std::string message = handle ? message_of(handle) : std::string(sqlite3_errstr(status));
    sqlite3_close(handle);
    return std::unexpected(message);
  }
  std::unique_ptr<Database> db(new Database(handle, limits));
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  char* failure = nullptr;
  if (sqlite3_exec(handle, kConnectionPragmas, nullptr, nullptr, &failure) != SQLITE_OK) {
    std::string message = failure ? failure : message_of(handle);
    sqlite3_free(failure);
    return std::unexpected(message);
  }
  // Only now: the host's own pragmas above are ones the page may not run.
  guard_connection(handle, db->limits_, &db->refusal_);
  sqlite3_progress_handler(handle, kProgressSteps, &Database::progress, db.get());
  return db;
}

Database::~Database() {
  std::lock_guard lock(running_mutex_);
  statements_.clear();
  sqlite3_close_v2(db_);
}

void Database::interrupt() {
  std::lock_guard lock(running_mutex_);
  if (running_) sqlite3_interrupt(db_);
}

int Database::progress(void* self) {
  auto* db = static_cast<Database*>(self);
  return std::chrono::steady_clock::now() >= db->deadline_ ? 1 : 0;
}

std::string Database::failure(int status) {
  // The guard refused something the statement did as it ran (VACUUM attaches its copy only then); SQLite
  // may report that as a plain error.
  if (!refusal_.empty()) return refusal_;
  switch (status & 0xff) {
    case SQLITE_INTERRUPT:
      if (std::chrono::steady_clock::now() >= deadline_) {
        auto ms = limits_.statement_time.count();
        return "the statement ran longer than the " + (ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s") +
               " a statement may take and was stopped";
      }
      return "the statement was stopped: its database is closing";
    case SQLITE_TOOBIG:
      return "a value would be larger than the " + size_text(static_cast<std::size_t>(limits_.value_bytes)) + " a value may hold";
    case SQLITE_NOMEM:
      return "the statement ran out of memory";
    default:
      break;
  }
  return message_of(db_);
}

Result<sqlite3_stmt*> Database::prepare(const std::string& query, const json& values) {
  refusal_.clear();
  sqlite3_stmt* statement = nullptr;
  if (auto kept = statements_.find(query); kept != statements_.end()) {
    statement = kept->second.get();
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  } else {
    auto prepared = prepare_one(db_, query, refusal_);
    if (!prepared) return std::unexpected(prepared.error());
    if (statements_.size() >= kKeptStatements) statements_.clear();
    statement = prepared->get();
    statements_.emplace(query, std::move(*prepared));
  }
  if (auto bound = bind_values(statement, values); !bound) return std::unexpected(bound.error());
  return statement;
}

Result<Unit> Database::run(sqlite3_stmt* statement, const std::function<Result<Unit>()>& row) {
  {
    std::lock_guard lock(running_mutex_);
    deadline_ = std::chrono::steady_clock::now() + limits_.statement_time;
    running_ = true;
  }
  struct Finished {
    Database& db;
    ~Finished() {
      std::lock_guard lock(db.running_mutex_);
      db.running_ = false;
      db.deadline_ = std::chrono::steady_clock::time_point::max();
    }
  } finished{*this};
  refusal_.clear();
  int status;
  while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
    if (auto kept = row(); !kept) return kept;
  }
  if (status != SQLITE_DONE) return std::unexpected(failure(status));
  return Unit{};
}

Result<json> Database::execute(const std::string& query, const json& values) {
  auto statement = prepare(query, values);
  if (!statement) return std::unexpected(statement.error());
  ResetWhenDone reset{*statement};
  if (auto done = run(*statement, [] { return Result<Unit>(Unit{}); }); !done) return std::unexpected(done.error());
  return json{{"rowsAffected", static_cast<std::int64_t>(sqlite3_changes64(db_))},
              {"lastInsertId", static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_))}};
}

Result<json> Database::select(const std::string& query, const json& values) {
  auto statement = prepare(query, values);
  if (!statement) return std::unexpected(statement.error());
  sqlite3_stmt* raw = *statement;
  ResetWhenDone reset{raw};
  json rows = json::array();
  std::size_t bytes = 0;
  int columns = sqlite3_column_count(raw);
  try {
    auto done = run(raw, [&]() -> Result<Unit> {
      if (rows.size() >= limits_.result_rows) {
        return std::unexpected("the result holds more than the " + std::to_string(limits_.result_rows) +
                               " rows an answer may hold: ask for fewer");
      }
      json row = json::object();
      for (int column = 0; column < columns; ++column) {
        bytes += answer_bytes(raw, column);
        if (bytes > limits_.result_bytes) {
          return std::unexpected("the result is larger than the " + size_text(limits_.result_bytes) + " an answer may hold: ask for less");
        }
        const char* name = sqlite3_column_name(raw, column);
        row[name ? name : ""] = column_value(raw, column);
      }
      rows.push_back(std::move(row));
      return Unit{};
    });
    if (!done) return std::unexpected(done.error());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("the statement's answer did not fit in memory"));
  }
  return rows;
}

}  // namespace morvo::sql
