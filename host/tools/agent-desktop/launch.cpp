/*
 * Finds an installed app by its desktop entry and starts it detached from this program. The first
 * entry whose folded name or id matches is kept, spawned in a session of its own with its standard
 * streams on /dev/null, and reported with its process id.
 */
#include "launch.hpp"

#include "accessible.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <unistd.h>

namespace agent_desktop {

namespace {

// Null gives an empty string, because an entry may have no id.
std::string folded(const char* text) {
  if (!text) return {};
  gchar* out = g_utf8_casefold(text, -1);
  std::string result = out ? out : "";
  g_free(out);
  return result;
}

// Expects wanted to be folded already. The id matches with or without its suffix:
// "org.example.editor" finds "org.example.editor.desktop".
bool names(GAppInfo* info, const std::string& wanted) {
  const std::string id = folded(g_app_info_get_id(info));
  return folded(g_app_info_get_display_name(info)) == wanted || folded(g_app_info_get_name(info)) == wanted ||
         id == wanted || id == wanted + ".desktop";
}

// The app outlives this program and the caller's process group, which is ended with it.
void own_session(gpointer) { ::setsid(); }

// Called during the launch call, while the pid variable that data points to is still in scope.
void remember_pid(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<GPid*>(data) = pid; }

}  // namespace

Outcome<json> launch(const std::string& app) {
  const std::string wanted = folded(app.c_str());
  GList* all = g_app_info_get_all();
  GAppInfo* chosen = nullptr;
  for (GList* item = all; item; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    // Takes a reference of its own, because freeing the list below releases the list's reference
    // to each entry.
    if (!chosen && G_IS_DESKTOP_APP_INFO(info) && names(info, wanted)) chosen = G_APP_INFO(g_object_ref(info));
  }
  g_list_free_full(all, g_object_unref);
  if (!chosen) return fail("APP_NOT_FOUND", "No installed app is called " + app);
  Owned<GAppInfo> info(chosen);

  // Its output must not hold the caller's pipes open.
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  GPid pid = 0;
  GError* error = nullptr;
  // own_session runs in the child before the program is executed, remember_pid in this process.
  const gboolean started = g_desktop_app_info_launch_uris_as_manager_with_fds(
      G_DESKTOP_APP_INFO(info.get()), nullptr, nullptr, G_SPAWN_SEARCH_PATH, own_session, nullptr, remember_pid, &pid,
      nothing, nothing, nothing, &error);
  // The child has its own copies of the descriptor, so closing this one leaves its streams open.
  if (nothing >= 0) ::close(nothing);
  if (!started) {
    // The message is copied out before the error that owns it is freed.
    std::string why = error && error->message ? error->message : "it could not be started";
    if (error) g_error_free(error);
    return fail("LAUNCH_FAILED", std::string(g_app_info_get_display_name(info.get())) + " could not be opened: " + why);
  }
  return json{{"app", g_app_info_get_display_name(info.get())}, {"id", g_app_info_get_id(info.get())}, {"pid", pid}};
}

}  // namespace agent_desktop
