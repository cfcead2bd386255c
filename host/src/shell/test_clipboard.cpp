/*
 * Loads a picture file onto the system clipboard; is_clipboard_request() must have accepted the
 * message first, because the path is then read without another check.
 */
#include "shell/test_clipboard.hpp"

#include <gtk/gtk.h>

namespace morvo::shell {

bool is_clipboard_request(const nlohmann::json& message) {
  return message.is_object() && message.contains("clipboardImage") && message["clipboardImage"].is_string();
}

nlohmann::json put_clipboard_image(const nlohmann::json& message) {
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(message["clipboardImage"].get<std::string>().c_str(), &error);
  if (!picture) {
    nlohmann::json failed = {{"error", error ? error->message : "cannot read the picture"}};
    if (error) g_error_free(error);
    return failed;
  }
  // The clipboard takes its own reference, so ours can be dropped right after.
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
  g_object_unref(picture);
  return nullptr;
}

}  // namespace morvo::shell
