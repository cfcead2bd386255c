#include "shell/page_downloads.hpp"
#include "shell/downloads/download_target.hpp"

#include <glib.h>

#include <filesystem>
#include <memory>

namespace morvo::shell {

namespace {

struct DownloadRules {
  std::function<bool()> showing_our_page;
  std::string page_origin;
};

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  namespace fs = std::filesystem;
  auto folder = downloads::download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  std::error_code ignored;
  fs::create_directories(folder, ignored);
  auto target = downloads::free_download_path(folder, downloads::clean_download_name(suggested ? suggested : ""),
                                              [](const fs::path& p) {
                                                std::error_code error;
                                                return fs::exists(fs::symlink_status(p, error));
                                              });
  gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // Never overwrite: a name taken between the check and the write makes this download fail instead.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* rules = static_cast<DownloadRules*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* source = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!source || !rules->showing_our_page() || !downloads::accepts_download(source, rules->page_origin)) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
}

}  // namespace

void watch_page_downloads(WebKitWebContext* context, std::function<bool()> showing_our_page, std::string page_origin) {
  auto* rules = new DownloadRules{std::move(showing_our_page), std::move(page_origin)};
  g_signal_connect_data(context, "download-started", G_CALLBACK(download_started), rules,
                        +[](gpointer data, GClosure*) { delete static_cast<DownloadRules*>(data); }, GConnectFlags{});
}

}  // namespace morvo::shell
