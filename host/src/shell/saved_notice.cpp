/*
 * Shows a short-lived banner after a file is saved and leads the user to that file's folder. The
 * constructor builds the widgets once and leaves them hidden; show() fills in the file name,
 * reveals them and starts a timer, and the timer and both buttons end in hide(). The folder
 * request goes over the session bus without waiting for the answer, and a failed request falls
 * back to xdg-open.
 */
#include "shell/saved_notice.hpp"

#include <gtk/gtk.h>

#include <cstdio>

namespace morvo::shell {

namespace {

constexpr guint kShownSeconds = 12;

void open_folder(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  g_free(folder);
  if (!uri) return;
  // The folder's address is the one and only argument, never parsed by a shell.
  const char* argv[] = {"xdg-open", uri, nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "Morvo AI: cannot open the folder of the saved file: %s\n", error->message);
    g_error_free(error);
  }
  g_free(uri);
}

}  // namespace

void show_in_folder(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri);
  // The builder holds its own copy of the string by now.
  g_free(uri);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return open_folder(path);
  // Five seconds without an answer count as a failure, which also arrives in the callback. The
  // callback owns a heap copy of the path, because the caller's string may have changed by then.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* path = static_cast<std::string*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
        } else {
          g_error_free(error);
          open_folder(*path);
        }
        delete path;
      },
      new std::string(path));
  g_object_unref(bus);
}

SavedNotice::SavedNotice(GtkOverlay* overlay) {
  revealer_ = gtk_revealer_new();
  gtk_widget_set_halign(revealer_, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(revealer_, GTK_ALIGN_END);
  gtk_widget_set_margin_bottom(revealer_, 24);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "app-notification");
  label_ = gtk_label_new("");
  gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label_), 40);
  GtkWidget* show = gtk_button_new_with_label("Show in Folder");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(close, "Close");
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_container_add(GTK_CONTAINER(box), label_);
  gtk_container_add(GTK_CONTAINER(box), show);
  gtk_container_add(GTK_CONTAINER(box), close);
  gtk_container_add(GTK_CONTAINER(revealer_), box);
  g_signal_connect_swapped(show, "clicked", G_CALLBACK(+[](SavedNotice* self) {
                             show_in_folder(self->path_);
                             self->hide();
                           }),
                           this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](SavedNotice* self) { self->hide(); }), this);
  gtk_overlay_add_overlay(overlay, revealer_);
  // Has to run before the no-show-all flag is set below: with that flag on, this call would skip
  // the revealer and leave the box and its buttons hidden for good.
  gtk_widget_show_all(revealer_);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  // Hidden between notices, so it takes no clicks meant for the page under it.
  gtk_widget_set_no_show_all(revealer_, TRUE);
  gtk_widget_hide(revealer_);
}

SavedNotice::~SavedNotice() {
  // The timer holds a bare pointer to this object, so it must not outlive it.
  if (hide_timer_) g_source_remove(hide_timer_);
}

void SavedNotice::show(const std::string& path) {
  path_ = path;
  gchar* name = g_path_get_basename(path.c_str());
  std::string text = std::string("Saved \u201c") + name + "\u201d";
  g_free(name);
  gtk_label_set_text(GTK_LABEL(label_), text.c_str());
  gtk_widget_show(revealer_);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  // A new file restarts the full wait: saves at 0 s and 10 s keep the notice up until 22 s.
  if (hide_timer_) g_source_remove(hide_timer_);
  hide_timer_ = g_timeout_add_seconds(kShownSeconds, +[](gpointer self) -> gboolean {
    auto* notice = static_cast<SavedNotice*>(self);
    // Cleared first, so that hide() does not remove the source that is running right now; the
    // return value ends it.
    notice->hide_timer_ = 0;
    notice->hide();
    return G_SOURCE_REMOVE;
  }, this);
}

void SavedNotice::hide() {
  if (hide_timer_) {
    g_source_remove(hide_timer_);
    hide_timer_ = 0;
  }
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  gtk_widget_hide(revealer_);
}

}  // namespace morvo::shell
