/*
 * Keeps text entries by key in one SQLite file and sorts failures into short cause words. A row
 * named 'migrated' in meta marks a finished store: migrate commits it together with the entries it
 * has checked, and load hands out values when it finds it. The methods share the connection db_;
 * load, migrate and set_aside close it first so that they start from the file now at the path,
 * while write reuses it or reopens an existing file. The connection has no mutex of its own, so
 * calls must come one at a time.
 */
#include "plugins/store/store_file.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace morvo::store {

namespace {

namespace fs = std::filesystem;

// A start checks that the folder takes this much: a store that can't hold one more change is no use, and
// the user is better told before typing than after.
constexpr std::size_t kProbeBytes = 64 * 1024;
// How long SQLite waits for another connection's lock before a call ends in a "busy" fault.
constexpr int kBusyTimeoutMs = 5000;
// The name is fixed, so a file left by an interrupted probe is truncated and used again, not added
// to.
constexpr const char* kProbeName = ".vuri-store-probe";

// IF NOT EXISTS lets migrate run over a file that has the tables but no mark.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);";

std::string cause_of_errno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "full";
    case EROFS:
    case EACCES:
    case EPERM:
      return "read-only";
    case ENOENT:
    case ENOTDIR:
      return "folder";
    default:
      return "";
  }
}

std::string errno_text(int error) { return std::strerror(error); }

// The sentences the page makes name the folder and the file already: a fault's detail is the system's words.
Fault errno_fault(int error, const std::string&) {
  std::string cause = cause_of_errno(error);
  // An errno that cause_of_errno does not sort is reported as "io".
  return {cause.empty() ? "io" : cause, errno_text(error)};
}

struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The format must fit 32 bytes with its terminator, since strftime leaves the buffer unspecified
// when it does not. The longest one used here, as in 2000-01-02T03:04:05Z, takes 21.
std::string utc_now(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// The folder takes a write of a little data, flushed to the disk.
std::expected<void, Fault> probe(const fs::path& folder) {
  const fs::path file = folder / kProbeName;
  // O_NOFOLLOW makes the open fail if a link sits at this name, so the probe cannot truncate a
  // file elsewhere.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_fault(errno, "writing in " + folder.string()));
  std::vector<char> block(kProbeBytes, '\0');
  int failure = 0;
  std::size_t done = 0;
  while (done < block.size() && failure == 0) {
    // write may take less than it is offered: if 40000 of the 65536 bytes go through, the next
    // turn offers the remaining 25536.
    ssize_t wrote = ::write(fd, block.data() + done, block.size() - done);
    // A signal came before anything was written, so the same bytes are offered again.
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so it is counted as a full disk; without this the loop
    // would never end.
    if (wrote <= 0) failure = wrote < 0 ? errno : ENOSPC;
    else done += static_cast<std::size_t>(wrote);
  }
  // Some file systems report a lack of room only when the data is flushed.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  ::close(fd);
  ::unlink(file.c_str());
  // `failure` was saved before close and unlink, which may overwrite errno.
  if (failure != 0) return std::unexpected(errno_fault(failure, "writing in " + folder.string()));
  return {};
}

}  // namespace

// Each byte gives two lower-case digits, high half first: 0xAB becomes "ab", and the 32-byte
// digest 64 characters. migrate compares the text exactly, so the page's digests must be
// lower-case too.
std::string sha256_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

json fault_json(const Fault& fault, const fs::path& folder, const fs::path& file) {
  return {{"cause", fault.cause}, {"detail", fault.detail}, {"folder", folder.string()}, {"file", file.string()}};
}

StoreFile::StoreFile(fs::path folder) : folder_(std::move(folder)) {}

StoreFile::~StoreFile() { close(); }

void StoreFile::close() {
  // close_v2 accepts a connection that still has statements and frees it when the last one is
  // finalized. The failure paths in load and migrate need this, because they close while their
  // Statement locals are alive.
  if (db_) sqlite3_close_v2(db_);
  // Null means closed: a second close does nothing and the next open makes a new connection.
  db_ = nullptr;
}

// Call this before closing, rolling back or using db_ again, since SQLite's message and errno
// describe its latest call. Without a connection, the general text for the status stands in.
Fault StoreFile::fault(int status, const std::string&) const {
  std::string detail = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
  // The system's own reason says most about the disk; SQLite's code says what it made of it.
  int system = db_ ? sqlite3_system_errno(db_) : 0;
  // An errno sorted as "folder" is passed over. A path that can't be opened then falls to "io"
  // below, and open probes the folder to find out more.
  if (system != 0 && !cause_of_errno(system).empty() && cause_of_errno(system) != "folder") return {cause_of_errno(system), detail};
  // Extended codes carry the basic code in the low byte: SQLITE_BUSY_SNAPSHOT, 517, masks to 5,
  // SQLITE_BUSY.
  switch (status & 0xff) {
    case SQLITE_FULL:
      return {"full", detail};
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return {"read-only", detail};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return {"damaged", detail};
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return {"busy", detail};
    default:
      return {"io", detail};
  }
}

// With a connection already open, `create` has no effect; migrate closes first for that reason.
std::expected<void, Fault> StoreFile::open(bool create) {
  if (db_) return {};
  auto opened = open_connection(create);
  // SQLite says no more than that it can't open the file (or its journal): the folder says why.
  if (!opened && opened.error().cause == "io") {
    // The probe supplies the cause and SQLite the detail. If the folder takes the probe, the "io"
    // fault stands as it was.
    if (auto writable = probe(folder_); !writable) return std::unexpected(Fault{writable.error().cause, opened.error().detail});
  }
  return opened;
}

std::expected<void, Fault> StoreFile::open_connection(bool create) {
  // Without SQLITE_OPEN_CREATE a file that is gone is an error, not a new empty database. NOFOLLOW
  // refuses a path that is a link.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
  int status = sqlite3_open_v2(file().c_str(), &db_, flags, nullptr);
  if (status != SQLITE_OK) {
    // sqlite3_open_v2 usually hands out a connection even when it fails; it holds the message and
    // still has to be closed.
    Fault failed = fault(status, "opening " + file().string());
    close();
    return std::unexpected(failed);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // The journal keeps each write whole through a crash; a full sync makes a written change survive a power cut.
  status = sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
  // SQLite reads the file lazily, so one that is not a database is found out here, not at the open
  // above.
  if (status != SQLITE_OK) {
    Fault failed = fault(status, "opening " + file().string());
    close();
    return std::unexpected(failed);
  }
  return {};
}

std::expected<Loaded, Fault> StoreFile::load() {
  // A connection kept open could still point at a file that has since been moved or replaced.
  close();
  std::error_code error;
  if (!fs::is_directory(folder_, error)) {
    fs::create_directories(folder_, error);
    if (error) return std::unexpected(errno_fault(error.value(), "making " + folder_.string()));
  }
  // The probe comes before the look for the file, so a full or read-only folder is reported even
  // when no store exists yet.
  if (auto writable = probe(folder_); !writable) return std::unexpected(writable.error());
  // A file that is not there leaves `error` clear; a set error means the look itself failed.
  if (!fs::exists(file(), error)) {
    if (error) return std::unexpected(errno_fault(error.value(), "looking for " + file().string()));
    return Loaded{"missing", {}, {}};
  }
  if (auto opened = open(false); !opened) return std::unexpected(opened.error());

  auto failed = [&](int status, const std::string& what) {
    // The fault is built before close, which would take the message with it.
    Fault result = fault(status, what);
    close();
    return std::unexpected(result);
  };
  // A failed prepare sets `raw` to null, so a Statement made before the status check never takes
  // over an earlier, already finalized pointer.
  sqlite3_stmt* raw = nullptr;
  int status = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &raw, nullptr);
  Statement check(raw);
  if (status != SQLITE_OK) return failed(status, "checking " + file().string());
  status = sqlite3_step(check.get());
  if (status != SQLITE_ROW) return failed(status, "checking " + file().string());
  // quick_check gives a single row "ok", or rows naming problems; the first row decides and
  // becomes the fault's detail.
  std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
  if (verdict != "ok") {
    close();
    return std::unexpected(Fault{"damaged", verdict});
  }
  check.reset();

  status = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('entries', 'meta')", -1, &raw, nullptr);
  Statement tables(raw);
  if (status != SQLITE_OK || (status = sqlite3_step(tables.get())) != SQLITE_ROW) return failed(status, "reading " + file().string());
  bool has_tables = sqlite3_column_int(tables.get(), 0) == 2;
  tables.reset();
  // The state stays "unmarked" until every entry has been read; the early returns below hand it
  // out without values.
  Loaded loaded{"unmarked", {}, {}};
  if (!has_tables) return loaded;

  status = sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE name = 'migrated'", -1, &raw, nullptr);
  Statement mark(raw);
  if (status != SQLITE_OK) return failed(status, "reading " + file().string());
  status = sqlite3_step(mark.get());
  // Tables without the mark are what a migrate leaves when it is cut off after making the schema
  // and before its COMMIT.
  if (status == SQLITE_DONE) return loaded;
  if (status != SQLITE_ROW) return failed(status, "reading " + file().string());
  loaded.migrated_at = reinterpret_cast<const char*>(sqlite3_column_text(mark.get(), 0));
  mark.reset();

  status = sqlite3_prepare_v2(db_, "SELECT key, value FROM entries", -1, &raw, nullptr);
  Statement rows(raw);
  if (status != SQLITE_OK) return failed(status, "reading " + file().string());
  while ((status = sqlite3_step(rows.get())) == SQLITE_ROW) {
    auto text = [&](int column) {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), column));
      // The byte count keeps a text whole past an embedded zero. It is asked for after
      // sqlite3_column_text, which may convert the value and change its length.
      return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), column)));
    };
    loaded.values.emplace(text(0), text(1));
  }
  // The loop ends on an error as well as at the last row; a partial read becomes a fault, not a
  // shorter store.
  if (status != SQLITE_DONE) return failed(status, "reading " + file().string());
  loaded.state = "ready";
  return loaded;
}

std::expected<void, Fault> StoreFile::write(const Batch& batch) {
  if (!db_) {
    std::error_code error;
    // A vanished file is a fault, not a reason to make a new one, which would have neither the
    // mark nor the earlier entries.
    if (!fs::exists(file(), error)) return std::unexpected(Fault{"missing", file().string() + " is gone"});
    if (auto opened = open(false); !opened) return std::unexpected(opened.error());
  }
  auto failed = [&](int status) {
    Fault result = fault(status, "writing " + file().string());
    // Some errors make SQLite roll back on its own; autocommit is then on again and a second
    // ROLLBACK would fail. The fault is taken first because ROLLBACK replaces the message.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(result);
  };
  // IMMEDIATE takes the write lock now, so a busy database shows before any entry is touched.
  int status = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return failed(status);
  sqlite3_stmt* raw = nullptr;
  status = sqlite3_prepare_v2(db_, "INSERT INTO entries (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = excluded.value", -1, &raw, nullptr);
  Statement put(raw);
  if (status != SQLITE_OK) return failed(status);
  status = sqlite3_prepare_v2(db_, "DELETE FROM entries WHERE key = ?1", -1, &raw, nullptr);
  Statement remove(raw);
  if (status != SQLITE_OK) return failed(status);
  for (const auto& [key, value] : batch) {
    // An entry without a value is a removal. Deleting a key that isn't stored also ends in
    // SQLITE_DONE, so it counts as success.
    sqlite3_stmt* statement = value ? put.get() : remove.get();
    sqlite3_reset(statement);
    // SQLITE_STATIC makes SQLite use the batch's own memory without a copy; the batch must stay
    // unchanged until the step is done.
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (value) sqlite3_bind_text64(statement, 2, value->data(), value->size(), SQLITE_STATIC, SQLITE_UTF8);
    status = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (status != SQLITE_DONE) return failed(status);
  }
  put.reset();
  remove.reset();
  status = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return failed(status);
  return {};
}

std::expected<void, Fault> StoreFile::migrate(const std::map<std::string, std::string>& values, const std::map<std::string, std::string>& digests) {
  close();
  std::error_code error;
  // Looked up before open(true), which may create the file; afterwards a new file could not be
  // told from an old one.
  const bool existed = fs::exists(file(), error);
  auto give_up = [&](Fault result) {
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    close();
    // Only a file this call made is removed: it holds nothing but the failed copy.
    if (!existed) {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(file().string() + suffix), error);
    }
    return std::unexpected(result);
  };
  if (auto opened = open(true); !opened) return give_up(opened.error());
  // fault() is evaluated before give_up starts, so it still sees the connection and its message.
  auto failed = [&](int status, const std::string& what) { return give_up(fault(status, what + " " + file().string())); };
  int status = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return failed(status, "making");
  status = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return failed(status, "writing");
  // The callback returns 1 on a row, which makes sqlite3_exec stop with SQLITE_ABORT: that result
  // means the mark exists. Asking inside the transaction keeps another connection from setting it
  // in between.
  if (sqlite3_exec(db_, "SELECT 1 FROM meta WHERE name = 'migrated'", [](void*, int, char**, char**) { return 1; }, nullptr, nullptr) == SQLITE_ABORT) {
    return give_up(Fault{"marked", file().string() + " holds copied values already"});
  }
  // Entries in an unmarked file are dropped, or they would be counted and digested with the new
  // ones below.
  status = sqlite3_exec(db_, "DELETE FROM entries; DELETE FROM meta;", nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return failed(status, "writing");
  sqlite3_stmt* raw = nullptr;
  status = sqlite3_prepare_v2(db_, "INSERT INTO entries (key, value) VALUES (?1, ?2)", -1, &raw, nullptr);
  Statement put(raw);
  if (status != SQLITE_OK) return failed(status, "writing");
  for (const auto& [key, value] : values) {
    // A stepped statement refuses new values until it is reset.
    sqlite3_reset(put.get());
    sqlite3_bind_text(put.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text64(put.get(), 2, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    status = sqlite3_step(put.get());
    if (status != SQLITE_DONE) return failed(status, "writing");
  }
  put.reset();

  // What the file now holds, read back, against what the page counted and digested before it sent.
  status = sqlite3_prepare_v2(db_, "SELECT key, value FROM entries", -1, &raw, nullptr);
  Statement rows(raw);
  if (status != SQLITE_OK) return failed(status, "checking");
  std::size_t count = 0;
  while ((status = sqlite3_step(rows.get())) == SQLITE_ROW) {
    ++count;
    std::string key(reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 0)), static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 0)));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(rows.get(), 1));
    std::string value(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.get(), 1)));
    auto expected = digests.find(key);
    // A key without a digest fails just like one whose text changed on the way.
    if (expected == digests.end() || expected->second != sha256_hex(value)) {
      return give_up(Fault{"check", "the copy of " + key + " does not match what was read"});
    }
  }
  if (status != SQLITE_DONE) return failed(status, "checking");
  rows.reset();
  // The row check cannot notice a digest whose value never came: with 2 values and 3 digests both
  // rows match, but 2 is not 3.
  if (count != values.size() || count != digests.size()) {
    return give_up(Fault{"check", "the copy holds " + std::to_string(count) + " values; " + std::to_string(digests.size()) + " were read"});
  }
  // The mark shares the transaction with the entries, so a reader that sees it sees the whole
  // copy.
  status = sqlite3_prepare_v2(db_, "INSERT INTO meta (name, value) VALUES ('migrated', ?1)", -1, &raw, nullptr);
  Statement mark(raw);
  // Named so that the text outlives the step, as SQLITE_STATIC requires.
  const std::string at = utc_now("%Y-%m-%dT%H:%M:%SZ");
  if (status == SQLITE_OK) {
    sqlite3_bind_text(mark.get(), 1, at.data(), static_cast<int>(at.size()), SQLITE_STATIC);
    status = sqlite3_step(mark.get());
    // A finished step reports SQLITE_DONE; turning it into SQLITE_OK lets one check cover both the
    // prepare and the step.
    if (status == SQLITE_DONE) status = SQLITE_OK;
  }
  if (status != SQLITE_OK) return failed(status, "writing");
  mark.reset();
  status = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) return failed(status, "writing");
  // The connection stays open, and the next write uses it.
  return {};
}

std::expected<fs::path, Fault> StoreFile::set_aside() {
  // SQLite must not have the file open while it is renamed, and closing the last connection
  // normally folds the journal in.
  close();
  std::error_code error;
  if (!fs::exists(file(), error)) return fs::path();
  fs::path target;
  for (int n = 1;; ++n) {
    // The name has a resolution of one second; a second move within it gets "-2" before the
    // extension, the next "-3".
    target = folder_ / ("vuri-store-set-aside-" + utc_now("%Y%m%d-%H%M%S") + (n > 1 ? "-" + std::to_string(n) : "") + ".db");
    if (!fs::exists(target, error)) break;
  }
  // rename replaces an existing target without a word, which is why the loop looked for a free
  // name.
  if (::rename(file().c_str(), target.c_str()) != 0) return std::unexpected(errno_fault(errno, "moving " + file().string() + " aside"));
  // The journal goes with the file: it may hold the last changes.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path part = file().string() + suffix;
    // SQLite finds a journal by the database's name plus the suffix, so it is renamed to match the
    // new name.
    if (fs::exists(part, error)) ::rename(part.c_str(), (target.string() + suffix).c_str());
  }
  return target;
}

// With nothing to copy, migrate's counts are 0, 0 and 0, so it writes just the mark and load then
// answers "ready" without values. A file that is already marked is refused.
std::expected<void, Fault> StoreFile::start_empty() { return migrate({}, {}); }

}  // namespace morvo::store
