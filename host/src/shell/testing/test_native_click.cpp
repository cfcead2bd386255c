/*
 * Finds a GTK button by its text in the window's widget tree and feeds it pointer events, or draws
 * the window into a PNG. A message passes is_native_click first; click_native_button then takes
 * the first branch that fits: window snapshot, list of texts, click, wait, error. The waiting
 * branch keeps a copy of the message on the heap and calls click_native_button again from a GLib
 * timer, so its answer comes after the first call has returned.
 */
#include "shell/testing/test_native_click.hpp"

#include "shell/testing/test_events.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace morvo::shell {

namespace {

using nlohmann::json;

// Depth first, parent before children, so a search through the result meets the earliest match in
// tree order. A hidden or unmapped widget ends its whole branch. gtk_container_forall also visits
// internal children, such as the window buttons a header bar makes for itself.
void collect(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  if (!gtk_widget_is_visible(widget) || !gtk_widget_get_mapped(widget)) return;
  out.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer data) {
      collect(child, *static_cast<std::vector<GtkWidget*>*>(data));
    }, &out);
  }
}

std::string name_of(GtkWidget* button) {
  if (const char* label = gtk_button_get_label(GTK_BUTTON(button))) return label;
  // The window buttons carry only an accessible name ("Close", "Maximize", "Minimize").
  if (AtkObject* accessible = gtk_widget_get_accessible(button)) {
    if (const char* name = atk_object_get_name(accessible); name && *name) return name;
  }
  // GTK hands over a newly allocated copy here, unlike the label and accessible name above, so it
  // is freed once copied.
  gchar* tooltip = gtk_widget_get_tooltip_text(button);
  std::string text = tooltip ? tooltip : "";
  g_free(tooltip);
  return text;
}

json label_texts(const std::vector<GtkWidget*>& widgets) {
  json texts = json::array();
  for (GtkWidget* widget : widgets) {
    if (!GTK_IS_LABEL(widget)) continue;
    // A button's own label is the button's name, not a text beside it.
    if (GTK_IS_BUTTON(gtk_widget_get_parent(widget))) continue;
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text && *text) texts.push_back(text);
  }
  return texts;
}

// The input-only window GTK gives a button for its pointer events.
GdkWindow* event_window_of(GtkWidget* button) {
  // A button without a visible window of its own reports its parent's window, so its event window
  // is looked for among that window's children, by the widget GDK holds as user data. The children
  // list belongs to GDK and is not freed.
  GdkWindow* parent = gtk_widget_get_window(button);
  GList* children = gdk_window_peek_children(parent);
  for (GList* item = children; item; item = item->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(item->data), &owner);
    if (owner == button) return GDK_WINDOW(item->data);
  }
  return parent;
}

// The event is handled before gtk_main_do_event returns, so it can be freed right after and the
// next one finds the button already updated.
void send(GdkEventType type, GtkWidget* button, GdkWindow* window, double x, double y) {
  GdkEvent* event = test_pointer_event(type, button, window, x, y);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// The whole window as GTK draws it: the page with the host's widgets over it.
json snapshot(GtkWidget* window, const std::string& path) {
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  // Cairo objects keep their first error, so a surface that could not be created is reported here
  // as well.
  const auto status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return json{{"error", cairo_status_to_string(status)}};
  return json{{"width", width}, {"height", height}};
}

}  // namespace

bool is_native_click(const json& message) {
  // Only the keys' presence is tested here; the types of their values are checked in
  // click_native_button.
  return message.is_object() && (message.contains("nativeButton") || message.contains("windowSnapshot"));
}

void click_native_button(GtkWidget* window, const json& message, std::function<void(json)> answer) {
  if (window && message.contains("windowSnapshot") && message["windowSnapshot"].is_string()) {
    return answer(snapshot(window, message["windowSnapshot"].get<std::string>()));
  }
  if (!window || !message["nativeButton"].is_string()) return answer(json{{"error", "nativeButton takes a label"}});
  std::vector<GtkWidget*> widgets;
  collect(window, widgets);
  // Comes before the label is used, so nativeButton may be empty here.
  if (message.value("look", false)) return answer(json{{"texts", label_texts(widgets)}});
  const std::string wanted = message["nativeButton"].get<std::string>();
  for (GtkWidget* widget : widgets) {
    if (!GTK_IS_BUTTON(widget) || name_of(widget) != wanted) continue;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    std::vector<GtkWidget*> beside;
    if (parent) collect(parent, beside);
    if (message.contains("snapshotFirst") && message["snapshotFirst"].is_string()) {
      snapshot(window, message["snapshotFirst"].get<std::string>());
    }
    GdkWindow* target = event_window_of(widget);
    // The middle of the button, relative to the button itself: one of 80 by 30 is pressed at 40,
    // 15.
    const double x = gtk_widget_get_allocated_width(widget) / 2.0;
    const double y = gtk_widget_get_allocated_height(widget) / 2.0;
    // The enter event has to come first: a GtkButton takes a release as a click only while it
    // believes the pointer is inside it.
    send(GDK_ENTER_NOTIFY, widget, target, x, y);
    send(GDK_BUTTON_PRESS, widget, target, x, y);
    send(GDK_BUTTON_RELEASE, widget, target, x, y);
    return answer(json{{"clicked", wanted}, {"texts", label_texts(beside)}});
  }
  if (message.value("whenShown", false)) {
    // Tried again until the button shows, and pressed on the try after: a button just shown is laid out by
    // the next frame, and a press before that misses it. The page that asked may be frozen or gone by then.
    struct Later {
      json message;
      std::function<void(json)> answer;
      bool seen = false;
    };
    // Outlives this call, so it holds copies of its own; the timer callback deletes it on the try
    // that clicks.
    auto* later = new Later{message, std::move(answer)};
    // Without this, the call made from the timer could start another timer instead of ending in a
    // click or an error.
    later->message.erase("whenShown");
    g_timeout_add(100, +[](gpointer data) -> gboolean {
      auto* pending = static_cast<Later*>(data);
      GtkWidget* window = nullptr;
      // The window is looked up afresh on each try, since the one first given may be destroyed
      // meanwhile. The loop runs on after a match because it also frees the list.
      for (GList* item = gtk_window_list_toplevels(); item; item = g_list_delete_link(item, item)) {
        if (!window && GTK_IS_APPLICATION_WINDOW(item->data)) window = GTK_WIDGET(item->data);
      }
      if (!window) return G_SOURCE_CONTINUE;
      std::vector<GtkWidget*> widgets;
      collect(window, widgets);
      const std::string wanted = pending->message["nativeButton"].get<std::string>();
      const bool shown = std::any_of(widgets.begin(), widgets.end(),
                                     [&](GtkWidget* widget) { return GTK_IS_BUTTON(widget) && name_of(widget) == wanted; });
      // The first sighting only sets seen and waits: a button first found at 300 ms is pressed on
      // the try at 400 ms.
      if (!shown || !std::exchange(pending->seen, true)) return G_SOURCE_CONTINUE;
      click_native_button(window, pending->message, pending->answer);
      delete pending;
      return G_SOURCE_REMOVE;
    }, later);
    return;
  }
  answer(json{{"error", "no visible button \"" + wanted + "\""}});
}

}  // namespace morvo::shell
