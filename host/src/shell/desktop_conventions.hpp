#pragma once
// What a GTK application's user expects of its window, where the Mac's application menu does the same:
// Ctrl+Q quits and Ctrl+W closes the window; and a context menu that offers only editing and text items.
// The web view's own menu adds Back, Forward, Stop and Reload, which reload the app mid-reply and which no
// page of this window needs, ours or another.
#include <functional>

typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

struct DesktopConventions {
  std::function<void()> quit;
  std::function<void()> close_window;
  // Test runs: the items a shown menu kept, reported as one line on standard output.
  bool report_menus = false;
};

// Connects the keys and the menu filter to the view; `conventions` must outlive it.
void apply_desktop_conventions(WebKitWebView* view, const DesktopConventions* conventions);

}  // namespace morvo::shell
