#pragma once
// What the page's SQL may reach and how much it may take. The statements come from the page, so a
// statement must stay inside its own database file: no other file attached (ATTACH, VACUUM INTO), no
// setting that moves files or weakens the engine (pragmas outside a short list), no function that hands
// out the process's memory (fts3_tokenizer). The file itself must be a plain file in the data folder,
// not a link that leads out of it.
#include "dispatch/commands.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

struct sqlite3;

namespace morvo::sql {

// Bounds on one statement, each with room above the largest thing the page stores: a synced row holds
// one sealed item, at most a message with its attachments (10 MiB uploads, grown by a third twice by
// base64 and sealing), and an op the cloud accepts is at most 32 MiB; listing a table of a few hundred
// thousand messages stays well under the row and byte bounds.
struct Limits {
  std::chrono::milliseconds statement_time{30'000};
  std::size_t result_rows = 1'000'000;
  std::size_t result_bytes = std::size_t{512} << 20;
  int value_bytes = 128 << 20;
};

// Installs the authorizer and the engine's own safety settings on a connection whose own pragmas have
// already run. A refused statement fails to prepare and `refusal` then holds the sentence saying why.
void guard_connection(sqlite3* db, const Limits& limits, std::string* refusal);

// The database file inside `folder`, refused when it (or a journal beside it) is a symbolic link or
// resolves to somewhere outside the folder.
Result<std::filesystem::path> confined_file(const std::filesystem::path& folder, const std::filesystem::path& file);

// "128 MiB", "512 KiB", "300 bytes": how the bounds read in an error.
std::string size_text(std::size_t bytes);

}  // namespace morvo::sql
