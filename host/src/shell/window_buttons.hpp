#pragma once
// The window without the system's title bar: the page runs up to the window's top edge, and the window
// buttons sit over its top corners, on the sides the desktop's decoration layout names (no title). The page
// keeps their room free through two CSS variables on its root, --window-buttons-left and
// --window-buttons-right (widths in pixels, 0px for a side without buttons); it moves the window through
// its own drag regions.
#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

// `ours` tells whether the view shows our own page, the only one told the buttons' widths.
void put_window_buttons(GtkWidget* window, GtkOverlay* overlay, WebKitWebView* view, std::function<bool()> ours);

}  // namespace morvo::shell
