/*
 * Records a window's visible elements under numbered refs and later finds one of them again.
 * Taking a snapshot settles the app and window, walks the tree depth first and saves each listed
 * element's child path, role and name before answering. Finding loads that record, follows the
 * same child indexes down from the app's root and accepts the node only if role and name still
 * match. Both directions share two conventions: refs count from 1, and a path begins with the
 * window's index in its app.
 */
#include "snapshot.hpp"

#include "apps.hpp"
#include "own_window.hpp"
#include "snapshot_store.hpp"

namespace agent_desktop {

namespace {

// Bounds for an app whose tree is huge or cyclic.
constexpr std::size_t kMostElements = 1500;
// Measured in path entries, the window's own index included, so elements down to 63 levels below
// the window are visited.
constexpr std::size_t kDeepest = 64;

// Holds the request by reference, so the request must outlive the walk. The stored and the printed
// list grow together, one entry each per listed element.
struct Walk {
  const SnapshotRequest& request;
  std::string id;
  StoredSnapshot stored;
  json elements = json::array();
  bool truncated = false;

  // The path is one vector shared by the whole recursion: it describes the current node on entry
  // and is back in that form on return.
  void visit(AtspiAccessible* node, std::vector<int>& path) {
    if (stored.elements.size() >= kMostElements) {
      truncated = true;
      return;
    }
    const bool acts = interactive(node);
    std::string name = name_of(node);
    std::string value = value_of(node);
    // With interactive set, only elements that can be acted on are listed; otherwise a name or a
    // value is enough. An element left out still has its children visited below.
    if (acts || (!request.interactive && (!name.empty() || !value.empty()))) {
      std::string role = role_of(node);
      // Stored before its ref is made, so the new size is the element's number: the first one gets
      // 1.
      stored.elements.push_back(StoredElement{path, role, name});
      json element = {{"ref", format_ref(id, stored.elements.size())}, {"role", role}};
      if (!request.compact || !name.empty()) element["name"] = name;
      if (!request.compact || !value.empty()) element["value"] = value;
      auto states = notable_states(node);
      if (!request.compact || !states.empty()) element["states"] = states;
      elements.push_back(std::move(element));
    }
    if (path.size() >= kDeepest) return;
    for (int i = 0, count = child_count(node); i < count; ++i) {
      Node child = child_at(node, i);
      // Hidden parts (closed menus, other tabs' pages) are not on screen to act on.
      if (!child || !has_state(child.get(), ATSPI_STATE_SHOWING)) continue;
      // The index counts hidden siblings too, because find_element passes it to child_at, which
      // knows nothing of the filter.
      path.push_back(i);
      visit(child.get(), path);
      path.pop_back();
    }
  }
};

}  // namespace

Outcome<json> take_snapshot(const SnapshotRequest& request) {
  auto apps = apps_named(request.app);
  if (apps.empty()) return fail("APP_NOT_FOUND", request.app + " is not running, or shows nothing to accessibility");
  auto window = choose_window(request.app, windows_of(apps), request.window_id);
  if (!window) return std::unexpected(window.error());
  // Comes before the walk, so none of the elements of a refused window are read or saved.
  if (auto refused = refuse_ours(window->pid); !refused) return std::unexpected(refused.error());
  auto folder = snapshot_folder();
  if (!folder) return std::unexpected(folder.error());

  Walk walk{request, new_snapshot_id(), StoredSnapshot{window->pid, window->app, {}}};
  std::vector<int> path{window->index};
  walk.visit(window->node.get(), path);
  // Saving precedes the answer: a later run of the program looks the refs up in this file, so none
  // are handed out if saving failed.
  if (auto saved = save_snapshot(*folder, walk.id, walk.stored); !saved) return std::unexpected(saved.error());

  json data = {{"snapshot", walk.id},
               {"app", window->app},
               {"window", {{"window_id", window->id}, {"title", window->title}}},
               {"elements", std::move(walk.elements)}};
  if (walk.truncated) data["truncated"] = true;
  return data;
}

Outcome<Found> find_element(const std::string& text) {
  auto ref = parse_ref(text);
  if (!ref) return std::unexpected(ref.error());
  auto folder = snapshot_folder();
  if (!folder) return std::unexpected(folder.error());
  auto snapshot = load_snapshot(*folder, ref->snapshot);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (ref->element > snapshot->elements.size()) return fail("STALE_REF", "That snapshot has no element " + text);
  // Refs count from 1 and the vector from 0, so ref 7 reads entry 6. The reference stays valid
  // because the snapshot lives until the function returns.
  const StoredElement& wanted = snapshot->elements[ref->element - 1];
  if (auto refused = refuse_ours(snapshot->pid); !refused) return std::unexpected(refused.error());

  auto apps = running_apps();
  App* app = app_with_pid(apps, snapshot->pid);
  if (!app) return fail("STALE_REF", snapshot->app + " has quit since the snapshot");
  Node node = std::move(app->node);
  // A path of {0, 2, 1} means the app's first child, which is the window, then that window's third
  // child, then its second.
  for (int index : wanted.path) {
    if (index >= child_count(node.get())) return fail("STALE_REF", "The element is gone");
    node = child_at(node.get(), index);
    if (!node) return fail("STALE_REF", "The element is gone");
  }
  // When siblings were added or removed, the same indexes can lead to a different element, which
  // this comparison turns into STALE_REF.
  if (role_of(node.get()) != wanted.role || name_of(node.get()) != wanted.name) {
    return fail("STALE_REF", "The element changed since the snapshot");
  }
  // An element may live in another process than its app's root (a web view's content).
  if (auto refused = refuse_ours(atspi_accessible_get_process_id(node.get(), nullptr)); !refused) return std::unexpected(refused.error());
  // The process id handed on is that of the app in the snapshot, which may differ from the node's
  // own.
  return Found{std::move(node), snapshot->pid};
}

}  // namespace agent_desktop
