/*
 * Reads the state of a GTK window or web view and carries out two actions on it, toggling
 * maximized and starting a drag. Nothing is kept between calls: each answer is what GTK reports at
 * that moment. GTK measures in logical pixels, so sizes and positions are multiplied by the
 * widget's scale factor on the way out: an 800 by 600 window at scale 2 is reported as 1600 by
 * 1200.
 */
#include "shell/window_control.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvo::shell {

namespace {

GdkWindowState state_of(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  // A window that is not realized has no GdkWindow. It counts as having no state bits, so the
  // flags read through here come out false.
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

}  // namespace

std::string window_title(GtkWidget* window) {
  const char* title = gtk_window_get_title(GTK_WINDOW(window));
  // GTK returns null when no title was set, and a std::string must not be built from null.
  return title ? title : "";
}

bool window_flag(GtkWidget* widget, WindowFlag flag) {
  GtkWindow* window = GTK_WINDOW(widget);
  switch (flag) {
    case WindowFlag::Maximized: return gtk_window_is_maximized(window) != FALSE;
    case WindowFlag::Minimized: return (state_of(widget) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowFlag::Fullscreen: return (state_of(widget) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::Focused: return gtk_window_is_active(window) != FALSE;
    case WindowFlag::Visible: return gtk_widget_is_visible(widget) != FALSE;
    case WindowFlag::Decorated: return gtk_window_get_decorated(window) != FALSE;
    case WindowFlag::Resizable: return gtk_window_get_resizable(window) != FALSE;
    case WindowFlag::Closable: return gtk_window_get_deletable(window) != FALSE;
    case WindowFlag::AlwaysOnTop: return (state_of(widget) & GDK_WINDOW_STATE_ABOVE) != 0;
  }
  return false;
}

int window_scale(GtkWidget* window) { return gtk_widget_get_scale_factor(window); }

WindowSize window_size(GtkWidget* window) {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  const int scale = window_scale(window);
  return {width * scale, height * scale};
}

WindowPosition window_position(GtkWidget* window) {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window), &x, &y);
  const int scale = window_scale(window);
  return {x * scale, y * scale};
}

std::string_view window_theme() {
  gboolean dark = FALSE;
  // This is the setting follow_in_host_widgets writes, so the answer changes with the page's tone.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark ? "dark" : "light";
}

void toggle_maximize(GtkWidget* widget) {
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
}

void start_dragging(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  // The position is in root window coordinates, which the move drag expects; the 1 below is the
  // primary mouse button.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
}

WindowSize view_size(WebKitWebView* view) {
  GtkAllocation box;
  gtk_widget_get_allocation(GTK_WIDGET(view), &box);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
  return {box.width * scale, box.height * scale};
}

}  // namespace morvo::shell
