#include "shell/testing/test_native_click.hpp"

#include "shell/testing/test_events.hpp"

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace morvo::shell {

namespace {

using nlohmann::json;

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
  GdkWindow* parent = gtk_widget_get_window(button);
  GList* children = gdk_window_peek_children(parent);
  for (GList* item = children; item; item = item->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(item->data), &owner);
    if (owner == button) return GDK_WINDOW(item->data);
  }
  return parent;
}

void send(GdkEventType type, GtkWidget* button, GdkWindow* window, double x, double y) {
  GdkEvent* event = test_pointer_event(type, button, window, x, y);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

bool is_native_click(const json& message) {
  return message.is_object() && (message.contains("nativeButton") || message.contains("windowSnapshot"));
}

void click_native_button(GtkWidget* window, const json& message, std::function<void(json)> answer) {
  if (window && message.contains("windowSnapshot") && message["windowSnapshot"].is_string()) {
    // The whole window as GTK draws it: the page with the host's widgets over it.
    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    const auto status = cairo_surface_write_to_png(surface, message["windowSnapshot"].get<std::string>().c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return answer(json{{"error", cairo_status_to_string(status)}});
    return answer(json{{"width", width}, {"height", height}});
  }
  if (!window || !message["nativeButton"].is_string()) return answer(json{{"error", "nativeButton takes a label"}});
  std::vector<GtkWidget*> widgets;
  collect(window, widgets);
  if (message.value("look", false)) return answer(json{{"texts", label_texts(widgets)}});
  const std::string wanted = message["nativeButton"].get<std::string>();
  for (GtkWidget* widget : widgets) {
    if (!GTK_IS_BUTTON(widget) || name_of(widget) != wanted) continue;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    std::vector<GtkWidget*> beside;
    if (parent) collect(parent, beside);
    GdkWindow* target = event_window_of(widget);
    const double x = gtk_widget_get_allocated_width(widget) / 2.0;
    const double y = gtk_widget_get_allocated_height(widget) / 2.0;
    send(GDK_ENTER_NOTIFY, widget, target, x, y);
    send(GDK_BUTTON_PRESS, widget, target, x, y);
    send(GDK_BUTTON_RELEASE, widget, target, x, y);
    return answer(json{{"clicked", wanted}, {"texts", label_texts(beside)}});
  }
  answer(json{{"error", "no visible button \"" + wanted + "\""}});
}

}  // namespace morvo::shell
