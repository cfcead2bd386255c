/*
 * Takes each download of a web context through an origin check, a save dialog and a completion
 * report. The start handler either cancels the download or connects the handlers for its later
 * stages. The destination handler may get its answer long after it returned, and the finish
 * handler reports the path once the data is written. These handlers share one rules object, made
 * once per watch call.
 */
#include "shell/page_downloads.hpp"
#include "shell/downloads/download_target.hpp"

#include <glib.h>

#include <memory>

namespace morvo::shell {

namespace {

struct DownloadRules {
  std::function<bool()> showing_our_page;
  std::string page_origin;
  AskWhereToSave ask;
  std::function<void(const std::string&)> saved;
};

// Set on a download by its "failed" handler and read by download_finished.
constexpr const char* kFailedKey = "morvo-download-failed";

// Answers later (WebKitGTK lets the destination be set after this returns): the download waits while the
// user picks a place, and a cancelled dialog cancels it before any file is written.
gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* rules = static_cast<DownloadRules*>(data);
  // Keeps the download alive until the dialog answers; the callback drops this reference on both
  // branches.
  g_object_ref(download);
  rules->ask(downloads::clean_download_name(suggested ? suggested : ""), [download](std::optional<std::string> path) {
    // Null for a cancelled dialog and also for a path that cannot become a URI; both cancel the
    // download.
    gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
    if (!uri) {
      webkit_download_cancel(download);
    } else {
      // The dialog itself asked before replacing a file.
      webkit_download_set_allow_overwrite(download, TRUE);
      webkit_download_set_destination(download, uri);
      g_free(uri);
    }
    g_object_unref(download);
  });
  // TRUE tells WebKit that the destination is decided here, so its default handler does not run.
  return TRUE;
}

void download_finished(WebKitDownload* download, gpointer data) {
  auto* rules = static_cast<DownloadRules*>(data);
  // WebKit emits "finished" after "failed" too, also for a cancel, so without the mark an
  // incomplete file would be reported as saved.
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const char* destination = webkit_download_get_destination(download);
  gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
  if (!path) return;
  std::string saved = path;
  g_free(path);
  rules->saved(saved);
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* rules = static_cast<DownloadRules*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* source = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!source || !rules->showing_our_page() || !downloads::accepts_download(source, rules->page_origin)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), rules);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* self, GError*, gpointer) {
                     g_object_set_data(G_OBJECT(self), kFailedKey, GINT_TO_POINTER(1));
                   }),
                   nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(download_finished), rules);
}

}  // namespace

void watch_page_downloads(WebKitWebContext* context, std::function<bool()> showing_our_page, std::string page_origin,
                          AskWhereToSave ask, std::function<void(const std::string&)> saved) {
  // The signal connection owns the rules: its destroy notifier deletes them when the handler is
  // disconnected or the context goes away.
  auto* rules = new DownloadRules{std::move(showing_our_page), std::move(page_origin), std::move(ask), std::move(saved)};
  g_signal_connect_data(context, "download-started", G_CALLBACK(download_started), rules,
                        +[](gpointer data, GClosure*) { delete static_cast<DownloadRules*>(data); }, GConnectFlags{});
}

}  // namespace morvo::shell
