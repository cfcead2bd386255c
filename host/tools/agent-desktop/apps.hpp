#pragma once
// The apps on the accessibility bus and their windows.
#include "accessible.hpp"
#include "answer.hpp"

#include <string>
#include <vector>

namespace agent_desktop {

struct App {
  Node node;
  std::string name;
  unsigned pid = 0;
};

struct Window {
  Node node;
  int index = 0;  // among its app's children
  std::string id;
  std::string title;
  std::string app;
  unsigned pid = 0;
};

// Every app but this program itself.
std::vector<App> running_apps();
json apps_json(const std::vector<App>& apps);

// The apps of that name (case does not matter).
std::vector<App> apps_named(const std::string& name);
App* app_with_pid(std::vector<App>& apps, unsigned pid);

// The top-level windows of the apps.
std::vector<Window> windows_of(const std::vector<App>& apps);

// The one window to read: the one with that id, or the only one; several without an id is AMBIGUOUS_TARGET,
// their ids in the details.
Outcome<Window> choose_window(const std::string& app, std::vector<Window> windows, const std::string& window_id);

}  // namespace agent_desktop
