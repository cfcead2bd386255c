#pragma once
// What the page's window and webview commands read of the window and do to it; their command table is in
// plugins/window_plugins.cpp. Every function takes a window or view that is still there: the table answers
// "the window is gone" before it calls one. Sizes and positions are in device pixels.
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

enum class WindowFlag { Maximized, Minimized, Fullscreen, Focused, Visible, Decorated, Resizable, Closable, AlwaysOnTop };

struct WindowSize {
  int width;
  int height;
};

struct WindowPosition {
  int x;
  int y;
};

std::string window_title(GtkWidget* window);
bool window_flag(GtkWidget* window, WindowFlag flag);
int window_scale(GtkWidget* window);
WindowSize window_size(GtkWidget* window);
WindowPosition window_position(GtkWidget* window);
// "dark" or "light": the tone the host's own widgets follow now.
std::string_view window_theme();
void toggle_maximize(GtkWidget* window);
// Moves the window with the pointer, from where the pointer is now (the page's mouse-down on a drag strip).
void start_dragging(GtkWidget* window);
WindowSize view_size(WebKitWebView* view);

}  // namespace morvo::shell
