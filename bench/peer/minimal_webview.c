/* The peer for the start-up, memory and round-trip benchmarks: the least a WebKitGTK application can be.
 * One window of the same size with one web view showing a blank page, the same test-script hook as the
 * application's test mode ("morvoTest": report, quit), and a bare message handler that replies at once.
 *   morvo-bench-peer SCRIPT.js [URL]     (URL: a page to show in place of the blank one) */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static GtkWidget *window;

static gboolean on_test(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                        gpointer data) {
  (void)manager; (void)data;
  JSCValue *report = jsc_value_object_get_property(value, "report");
  JSCValue *quit = jsc_value_object_get_property(value, "quit");
  if (!jsc_value_is_undefined(report)) {
    char *json = jsc_value_to_json(report, 0);
    printf("MORVO-TEST %s\n", json ? json : "null");
    fflush(stdout);
    g_free(json);
  }
  webkit_script_message_reply_return_value(reply, jsc_value_new_null(jsc_value_get_context(value)));
  if (!jsc_value_is_undefined(quit)) gtk_widget_destroy(window);
  g_object_unref(report);
  g_object_unref(quit);
  return TRUE;
}

static gboolean on_bare(WebKitUserContentManager *manager, JSCValue *value, WebKitScriptMessageReply *reply,
                        gpointer data) {
  (void)manager; (void)data;
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (argc > 1) {
    gchar *source = NULL;
    if (g_file_get_contents(argv[1], &source, NULL, NULL)) {
      WebKitUserScript *script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
      g_free(source);
    }
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvoTest", NULL);
  g_signal_connect(content, "script-message-with-reply-received::morvoTest", G_CALLBACK(on_test), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", NULL);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare), NULL);

  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  // A second argument is a page to load in place of the blank one (the reply-rendering bench's page).
  if (argc > 2)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>", "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
