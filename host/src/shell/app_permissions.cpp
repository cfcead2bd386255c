// Device and feature permissions the page asks for: decided by the application's policy, and asked of the
// user with a dialog of our own (the web engine here has no prompt of its own).
#include "shell/app.hpp"
#include "shell/script_messages.hpp"

#include <gtk/gtk.h>

namespace morvo::shell {

namespace {

// What the page asks for, as the test output names it and as the dialog's question ends.
std::string describe(const std::vector<PermissionKind>& kinds) {
  std::string out;
  for (auto kind : kinds) {
    if (!out.empty()) out += " and ";
    out += kind == PermissionKind::Microphone ? "microphone" : kind == PermissionKind::Camera ? "camera" : "other";
  }
  return out;
}

std::string question(WebKitPermissionRequest* request, const std::vector<PermissionKind>& kinds) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return "use the " + describe(kinds) + "?";
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "show notifications?";
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "know your location?";
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return "see which microphones and cameras you have?";
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "read the clipboard?";
  return "use this feature of your computer?";
}

}  // namespace

bool App::handle_permission(WebKitPermissionRequest* request) {
  std::vector<PermissionKind> kinds;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
  }
  if (kinds.empty()) kinds.push_back(PermissionKind::Other);
  bool allow = true;
  for (auto kind : kinds) {
    auto decision = parts_.permission ? parts_.permission(kind) : PermissionDecision::Default;
    // The silent microphone grant is for our own page only; any other page is asked about.
    if (decision == PermissionDecision::Allow && !showing_embedded_page()) decision = PermissionDecision::Default;
    if (decision == PermissionDecision::Deny) {
      webkit_permission_request_deny(request);
      return true;
    }
    if (decision != PermissionDecision::Allow) allow = false;
  }
  if (allow) {
    webkit_permission_request_allow(request);
    return true;
  }
  // The web engine here has no prompt of its own, so the host asks.
  std::string what = describe(kinds);
  if (test_.permission_answer) {
    test_line("PROMPT", what);
    *test_.permission_answer ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
    return true;
  }
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Allow %s to %s", context_.product_name.c_str(),
                                             question(request, kinds).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don’t Allow", GTK_RESPONSE_REJECT, "Allow", GTK_RESPONSE_ACCEPT, nullptr);
  g_object_ref(request);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     auto* pending = WEBKIT_PERMISSION_REQUEST(data);
                     response == GTK_RESPONSE_ACCEPT ? webkit_permission_request_allow(pending)
                                                     : webkit_permission_request_deny(pending);
                     g_object_unref(pending);
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   request);
  gtk_widget_show(dialog);
  return true;
}

}  // namespace morvo::shell
