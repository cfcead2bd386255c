#pragma once
// The page's stored keys in a SQLite file of their own in the data folder: one table of key -> text, and a
// mark that says the values were copied in from the web view's storage. Every failure is answered as a
// fault with a cause the page can put in a sentence ("full", "read-only", "damaged", "folder", "io",
// "busy"); nothing here throws and nothing here deletes a file that holds values.
#include "dispatch/commands.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct sqlite3;

namespace morvo::store {

inline constexpr const char* kStoreFileName = "vuri-store.db";

struct Fault {
  std::string cause;   // one of the causes above
  std::string detail;  // SQLite's or the system's own words, for the curious
};

json fault_json(const Fault& fault, const std::filesystem::path& folder, const std::filesystem::path& file);

// Keys to write (a value) or to remove (none), applied together or not at all.
using Batch = std::map<std::string, std::optional<std::string>>;

// What a start finds: the values, or that there is no store yet ("missing"), or one that holds no copied
// values yet ("unmarked": a copy that never finished leaves nothing else behind).
struct Loaded {
  std::string state;  // "ready", "missing", "unmarked"
  std::map<std::string, std::string> values;
  std::string migrated_at;
};

class StoreFile {
 public:
  explicit StoreFile(std::filesystem::path folder);
  ~StoreFile();
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / kStoreFileName; }

  // Checks that the folder takes writes, then reads every value. Never creates the file.
  std::expected<Loaded, Fault> load();
  // Writes the batch in one transaction.
  std::expected<void, Fault> write(const Batch& batch);
  // Creates the store with `values` in one transaction, checks what it holds against `digests` (SHA-256,
  // lower-case hex, per key) and the count, and only then marks it copied. A failure leaves no file behind
  // when there was none before.
  std::expected<void, Fault> migrate(const std::map<std::string, std::string>& values, const std::map<std::string, std::string>& digests);
  // Moves the file (and its journal) aside under a name with the time in it; answers the new path, or an
  // empty one when there was nothing to move.
  std::expected<std::filesystem::path, Fault> set_aside();
  // A new, empty store marked as copied (the user chose to start without the old values).
  std::expected<void, Fault> start_empty();

  void close();

 private:
  std::expected<void, Fault> open(bool create);
  std::expected<void, Fault> open_connection(bool create);
  Fault fault(int status, const std::string& what) const;

  std::filesystem::path folder_;
  sqlite3* db_ = nullptr;
};

std::string sha256_hex(const std::string& text);

}  // namespace morvo::store
