#pragma once
// Snapshots kept between runs: each element's path of child positions from its app, with the role and name it
// had, in a private folder of the user's runtime directory. Refs name them as "@<snapshot id>:e<n>".
#include "answer.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace agent_desktop {

struct StoredElement {
  std::vector<int> path;  // child positions from the app's root
  std::string role;
  std::string name;
};

struct StoredSnapshot {
  unsigned pid = 0;
  std::string app;
  std::vector<StoredElement> elements;
};

struct Ref {
  std::string snapshot;
  std::size_t element = 0;  // from 1
};

Outcome<Ref> parse_ref(const std::string& text);
std::string format_ref(const std::string& snapshot, std::size_t element);
std::string new_snapshot_id();

// The folder (made private if new); a folder that is not ours is refused.
Outcome<std::filesystem::path> snapshot_folder();
Outcome<void> save_snapshot(const std::filesystem::path& folder, const std::string& id, const StoredSnapshot& snapshot);
// A snapshot that is gone (too old, another machine's) makes the ref stale.
Outcome<StoredSnapshot> load_snapshot(const std::filesystem::path& folder, const std::string& id);

}  // namespace agent_desktop
