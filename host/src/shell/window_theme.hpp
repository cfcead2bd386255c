#pragma once
// The window's colour before the page paints: the page's own theme of the last run when there was one,
// else the desktop's preference, so a dark page does not open over a white window.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

enum class Tone { Light, Dark };

// The tone the page last reported, kept in the data folder; none when it never reported one or the file
// holds something else.
std::optional<Tone> remembered_tone(const std::filesystem::path& data_dir);
void remember_tone(const std::filesystem::path& data_dir, Tone tone);

// The desktop's own light or dark preference, read the way the web view reads it for the page's
// colour-scheme media query, but without the application's own preference set by follow_in_host_widgets.
Tone desktop_tone();

// The host's GTK widgets (text fields' right-click menus, dialogs, the window buttons) follow the page's
// theme; a page whose theme follows the desktop hands the desktop's own preference back to the web view.
void follow_in_host_widgets(Tone tone, bool follows_desktop);

// Paints the view's background and the window's own behind it, which show until the page paints over them.
void paint_window(GtkWidget* window, WebKitWebView* view, Tone tone);

// Calls `changed` with the tone of the page's root element at load and after every change of it. The
// watching script lives in a script world of its own and is injected into pages matching `pattern`, which
// also let the window's background show until they have a theme.
void watch_page_tone(WebKitUserContentManager* content, const std::string& pattern, std::function<void(Tone)> changed);

}  // namespace morvo::shell
