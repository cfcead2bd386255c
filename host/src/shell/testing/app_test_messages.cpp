// The test scripts' channel into the window (only with --test-script): reports, sizes, real input
// events and quitting.
#include "shell/app.hpp"
#include "shell/script_messages.hpp"
#include "shell/testing/test_input.hpp"
#include "shell/testing/test_native_click.hpp"
#include "shell/web_process_watchdog.hpp"

#include <gtk/gtk.h>

namespace morvo::shell {

bool App::handle_test_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  note_reply_context(value);
  json message = message_json(value);
  if (message.contains("report")) {
    test_line("TEST", message["report"]);
    answer(reply, nullptr);
  } else if (message.contains("resize") && window_) {
    gtk_window_resize(GTK_WINDOW(window_), message["resize"][0].get<int>(), message["resize"][1].get<int>());
    answer(reply, nullptr);
  } else if (message.contains("size") && window_) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    answer(reply, {{"width", width}, {"height", height}});
  } else if (test_.input && is_test_input(message)) {
    auto* held = webkit_script_message_reply_ref(reply);
    handle_test_input(view_, message, [this, held](json value) {
      answer(held, value);
      webkit_script_message_reply_unref(held);
    });
  } else if (test_.input && is_native_click(message) && message.value("whenShown", false)) {
    // The page that asks may be frozen or gone when the button shows: the click is told on standard output.
    click_native_button(window_, message, [](json value) { test_line("NATIVE-CLICK", value); });
    answer(reply, {{"waiting", true}});
  } else if (test_.input && is_native_click(message)) {
    click_native_button(window_, message, [this, reply](json value) { answer(reply, value); });
  } else if (message.contains("watchdog")) {
    answer(reply, {{"heard", view_ && page_has_answered(view_)}, {"widgets", view_ && watchdog_counts_widgets(view_)}});
  } else if (message.contains("token")) {
    // Lets a test hand the real token to a frame that must still be refused.
    answer(reply, token_);
  } else if (message.contains("quit")) {
    answer(reply, nullptr);
    g_idle_add([](gpointer self) -> gboolean {
      static_cast<App*>(self)->quit();
      return G_SOURCE_REMOVE;
    }, this);
  } else {
    answer(reply, nullptr);
  }
  return true;
}

}  // namespace morvo::shell
