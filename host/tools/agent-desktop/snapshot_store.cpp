/*
 * Turns refs into a snapshot id with an element number and back, and keeps each snapshot as one
 * JSON file named after its id. A caller gets the folder from snapshot_folder, which refuses one
 * that other users have permissions on, and hands it to save_snapshot or load_snapshot. Saving
 * first clears out files past their age. Loading answers STALE_REF for an unknown, missing or
 * unreadable snapshot alike.
 */
#include "snapshot_store.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>

namespace agent_desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdLength = 8;
// Older snapshots are removed when a new one is taken; refs into them answer STALE_REF.
constexpr auto kKeptFor = std::chrono::hours(1);

bool id_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Only lower-case letters and digits pass, so an id that load_snapshot joins to the folder holds
// no "/" or "." and can't lead out of it.
bool valid_id(const std::string& id) {
  return id.size() == kIdLength && std::all_of(id.begin(), id.end(), id_character);
}

Failure stale(const std::string& why) {
  return Failure{"STALE_REF", why};
}

// Age is the time since the last write. An entry whose time can't be read is kept, and a failed
// removal is ignored, so neither stops a save.
void remove_old(const fs::path& folder) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::error_code age_ec;
    const auto written = entry.last_write_time(age_ec);
    if (!age_ec && now - written > kKeptFor) fs::remove(entry.path(), age_ec);
  }
}

}  // namespace

Outcome<Ref> parse_ref(const std::string& text) {
  const auto bad = [&] { return fail("INVALID_REF", "\"" + text + "\" is not a ref from a snapshot, like @s8f3k2p9:e8"); };
  if (text.size() < 2 || text.front() != '@') return bad();
  const auto colon = text.find(':');
  // The length test guards text[colon + 1]: for "@s8f3k2p9:" colon is 9 and the size 10, so 11 >
  // 10 refuses it. An "e" with no digits passes here and fails below on the empty number.
  if (colon == std::string::npos || colon + 2 > text.size() || text[colon + 1] != 'e') return bad();
  Ref ref{text.substr(1, colon - 1), 0};
  const std::string number = text.substr(colon + 2);
  // Six digits at most keep the value under 1,000,000, so std::stoul has nothing to throw on.
  if (!valid_id(ref.snapshot) || number.empty() || number.size() > 6 ||
      !std::all_of(number.begin(), number.end(), ::isdigit)) {
    return bad();
  }
  ref.element = std::stoul(number);
  if (ref.element == 0) return bad();
  return ref;
}

std::string format_ref(const std::string& snapshot, std::size_t element) {
  return "@" + snapshot + ":e" + std::to_string(element);
}

std::string new_snapshot_id() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // Both bounds are inclusive and sizeof counts the closing zero byte: 37 - 2 = 35, the index of
  // "9".
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string id;
  for (std::size_t i = 0; i < kIdLength; ++i) id += kAlphabet[pick(random)];
  return id;
}

Outcome<fs::path> snapshot_folder() {
  const fs::path folder = fs::path(g_get_user_runtime_dir()) / "morvo-agent-desktop";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("SNAPSHOT_STORE", "The snapshot folder " + folder.string() + " can't be made");
  }
  // A folder that already existed gets the same check as a new one. lstat looks at a link itself,
  // so a link fails S_ISDIR. A mode of 0750 leaves 0050 under the mask and is refused.
  struct stat info{};
  // Another user's folder, or a link planted in its place, would let them steer what a ref acts on.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 0077) != 0) {
    return fail("SNAPSHOT_STORE", "The snapshot folder " + folder.string() + " is not private to this user");
  }
  return folder;
}

Outcome<void> save_snapshot(const fs::path& folder, const std::string& id, const StoredSnapshot& snapshot) {
  remove_old(folder);
  json elements = json::array();
  for (const auto& element : snapshot.elements) {
    elements.push_back({{"path", element.path}, {"role", element.role}, {"name", element.name}});
  }
  const json stored = {{"pid", snapshot.pid}, {"app", snapshot.app}, {"elements", std::move(elements)}};
  const fs::path file = folder / (id + ".json");
  std::ofstream out(file, std::ios::trunc);
  // Invalid UTF-8 in a name is replaced; the default handler would throw.
  out << stored.dump(-1, ' ', false, json::error_handler_t::replace);
  // Closing flushes the buffer, so a full disk may show only now; the stream has to be tested
  // after it.
  out.close();
  if (!out) return fail("SNAPSHOT_STORE", "The snapshot could not be written to " + file.string());
  return {};
}

Outcome<StoredSnapshot> load_snapshot(const fs::path& folder, const std::string& id) {
  if (!valid_id(id)) return std::unexpected(stale("That snapshot is unknown"));
  std::ifstream in(folder / (id + ".json"));
  if (!in) return std::unexpected(stale("That snapshot is no longer kept"));
  // With exceptions off, bad JSON comes back as a discarded value. Valid JSON with a missing or
  // mistyped field throws from at or get and is caught below.
  const json stored = json::parse(in, nullptr, false);
  if (stored.is_discarded() || !stored.is_object()) return std::unexpected(stale("That snapshot can't be read"));
  try {
    StoredSnapshot snapshot;
    snapshot.pid = stored.at("pid").get<unsigned>();
    snapshot.app = stored.at("app").get<std::string>();
    for (const auto& element : stored.at("elements")) {
      snapshot.elements.push_back(StoredElement{element.at("path").get<std::vector<int>>(),
                                                element.at("role").get<std::string>(),
                                                element.at("name").get<std::string>()});
    }
    return snapshot;
  } catch (const json::exception&) {
    return std::unexpected(stale("That snapshot can't be read"));
  }
}

}  // namespace agent_desktop
