/*
 * Lists the apps on the accessibility bus and their top-level windows, then narrows them to one.
 * The apps are read afresh from the desktop's children on each call, filtered by name, and their
 * visible frames and dialogs are pooled as windows, from which one is picked by id or by being
 * alone. Nodes are moved along this path, so the chosen window carries its own accessible object
 * and the child index that leads to it.
 */
#include "apps.hpp"

#include <glib.h>
#include <unistd.h>

namespace agent_desktop {

namespace {

// For comparison only: casefolding also matches names that differ in case outside ASCII. The GLib
// buffer is copied before it is freed.
std::string folded(const std::string& text) {
  gchar* out = g_utf8_casefold(text.c_str(), -1);
  std::string result = out ? out : "";
  g_free(out);
  return result;
}

// Stable while the window lives: its app's process and the last segment of its object path.
std::string window_id(AtspiAccessible* window, unsigned pid) {
  const char* path = ATSPI_OBJECT(window)->path;
  std::string tail = path ? path : "";
  // A path ending in "/12" in process 340 gives the id "340-12"; a path without a slash is used
  // whole.
  if (const auto slash = tail.rfind('/'); slash != std::string::npos) tail = tail.substr(slash + 1);
  return std::to_string(pid) + "-" + tail;
}

}  // namespace

std::vector<App> running_apps() {
  std::vector<App> apps;
  Node desktop(atspi_get_desktop(0));
  if (!desktop) return apps;
  const unsigned self = static_cast<unsigned>(::getpid());
  for (int i = 0, count = child_count(desktop.get()); i < count; ++i) {
    Node app = child_at(desktop.get(), i);
    if (!app) continue;
    const unsigned pid = process_of(app.get());
    if (pid == self) continue;
    std::string name = name_of(app.get());
    apps.push_back(App{std::move(app), std::move(name), pid});
  }
  return apps;
}

json apps_json(const std::vector<App>& apps) {
  json list = json::array();
  for (const auto& app : apps) {
    // Nameless apps are left out of the list but stay in the vector, where app_with_pid can still
    // find them.
    if (!app.name.empty()) list.push_back({{"name", app.name}, {"pid", app.pid}});
  }
  return {{"apps", std::move(list)}};
}

std::vector<App> apps_named(const std::string& name) {
  std::vector<App> matching;
  const std::string wanted = folded(name);
  for (auto& app : running_apps()) {
    // Several processes may share a name, so every match is kept.
    if (folded(app.name) == wanted) matching.push_back(std::move(app));
  }
  return matching;
}

// The pointer leads into the caller's vector, so it holds only while that vector is neither
// resized nor destroyed.
App* app_with_pid(std::vector<App>& apps, unsigned pid) {
  for (auto& app : apps) {
    if (app.pid == pid) return &app;
  }
  return nullptr;
}

std::vector<Window> windows_of(const std::vector<App>& apps) {
  std::vector<Window> windows;
  for (const auto& app : apps) {
    for (int i = 0, count = child_count(app.node.get()); i < count; ++i) {
      Node window = child_at(app.node.get(), i);
      if (!window) continue;
      const AtspiRole role = atspi_accessible_get_role(window.get(), nullptr);
      const bool top_level = role == ATSPI_ROLE_FRAME || role == ATSPI_ROLE_WINDOW || role == ATSPI_ROLE_DIALOG ||
                             role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
      // Menus and pop-ups of a toolkit are top-level too, but only count while shown.
      if (!top_level || !has_state(window.get(), ATSPI_STATE_SHOWING)) continue;
      std::string id = window_id(window.get(), app.pid);
      std::string title = name_of(window.get());
      // The index counts the skipped children too, because child_at needs the position among all
      // of them.
      windows.push_back(Window{std::move(window), i, std::move(id), std::move(title), app.name, app.pid});
    }
  }
  return windows;
}

Outcome<Window> choose_window(const std::string& app, std::vector<Window> windows, const std::string& window_id) {
  if (!window_id.empty()) {
    // A given id decides alone: when it is unknown, a single open window is not taken in its
    // place.
    for (auto& window : windows) {
      if (window.id == window_id) return std::move(window);
    }
    return fail("WINDOW_NOT_FOUND", "No window of " + app + " has the id " + window_id);
  }
  if (windows.empty()) return fail("WINDOW_NOT_FOUND", app + " has no open window");
  if (windows.size() == 1) return std::move(windows.front());
  json listed = json::array();
  for (const auto& window : windows) listed.push_back({{"window_id", window.id}, {"title", window.title}});
  return fail("AMBIGUOUS_TARGET", app + " has " + std::to_string(windows.size()) + " windows",
              json{{"windows", std::move(listed)}});
}

}  // namespace agent_desktop
