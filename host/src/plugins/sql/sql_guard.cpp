/*
 * Holds a SQLite connection to its own database file with engine settings and an authorizer.
 * guard_connection registers authorize, which SQLite calls while it prepares each statement; a
 * denial makes the prepare fail and leaves its sentence in the caller's string. SQLite keeps that
 * pointer, so the string must outlive the connection's last prepare. confined_file checks paths on
 * disk and needs no connection.
 */
#include "plugins/sql/sql_guard.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace morvo::sql {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, and a plain char can be negative
  // for a non-ASCII byte, hence unsigned char.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The pragmas a statement may run: reading the connection's own settings and the schema. None takes a
// value except the schema ones, whose value names a table or an index.
struct AllowedPragma {
  std::string_view name;
  bool takes_value;
};
constexpr std::array kAllowedPragmas{
    AllowedPragma{"foreign_keys", false}, AllowedPragma{"journal_mode", false}, AllowedPragma{"user_version", false},
    AllowedPragma{"table_info", true},    AllowedPragma{"table_xinfo", true},   AllowedPragma{"index_list", true},
    AllowedPragma{"index_info", true},
};

bool pragma_allowed(std::string_view name, const char* value) {
  const std::string key = lower(name);
  return std::ranges::any_of(kAllowedPragmas, [&](const AllowedPragma& p) { return p.name == key && (p.takes_value || !value); });
}

int authorize(void* data, int action, const char* first, const char* second, const char*, const char*) {
  auto* refusal = static_cast<std::string*>(data);
  switch (action) {
    // VACUUM lands here too, since SQLite carries it out by attaching a second database.
    case SQLITE_ATTACH:
      *refusal = "a statement may use only its own database: ATTACH and VACUUM are not allowed";
      return SQLITE_DENY;
    case SQLITE_DETACH:
      *refusal = "a statement may use only its own database: DETACH is not allowed";
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      if (pragma_allowed(first ? first : "", second)) return SQLITE_OK;
      *refusal = "PRAGMA " + std::string(first ? first : "") + (second ? " with a value" : "") + " is not allowed";
      return SQLITE_DENY;
    // For a function SQLite passes the name in the second argument; the first is null.
    case SQLITE_FUNCTION:
      // fts3_tokenizer hands out (and with a second argument, takes) a pointer into the process.
      if (second && lower(second) == "fts3_tokenizer") {
        *refusal = "the function fts3_tokenizer is not allowed";
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

}  // namespace

void guard_connection(sqlite3* db, const Limits& limits, std::string* refusal) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  // A longer value makes its bind fail with SQLITE_TOOBIG.
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits.value_bytes);
  sqlite3_set_authorizer(db, authorize, refusal);
}

Result<std::filesystem::path> confined_file(const std::filesystem::path& folder, const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path home = fs::canonical(folder, error);
  if (error) return std::unexpected("the data folder " + folder.string() + " cannot be read: " + error.message());
  // Directory parts are dropped: `/other/app.db` is looked up as `app.db` inside `home`.
  const fs::path name = file.filename();
  // SQLite opens the journal files by name beside the database: a link there writes elsewhere too.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    fs::path beside = home / (name.string() + suffix);
    // symlink_status looks at the entry itself, and a name that does not exist yet counts as no
    // link, so a new database passes.
    if (fs::is_symlink(fs::symlink_status(beside, error))) {
      return std::unexpected("database file " + beside.filename().string() + " is a link: a database must be a plain file in the data folder");
    }
  }
  fs::path resolved = fs::weakly_canonical(home / name, error);
  // A name of `..` resolves to the folder's parent and is refused here.
  if (error || resolved.parent_path() != home) {
    return std::unexpected("database file " + name.string() + " is outside the data folder");
  }
  return resolved;
}

std::string size_text(std::size_t bytes) {
  // A unit is used when it divides evenly: 1048576 gives "1 MiB", while 1536 stays "1536 bytes".
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace morvo::sql
