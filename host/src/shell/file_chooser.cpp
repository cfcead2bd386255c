/*
 * Answers the page's requests for files or a folder, and the host's requests for a save path, with
 * native GTK dialogs or, in test runs, from queues of prepared answers. A page request ends in a
 * selection or a cancel on its WebKit request object: at once in a test, otherwise in the dialog's
 * response handler after the call has returned. A save request involves no WebKit object and hands
 * an optional path to a callback, where no path means cancelled. The dialogs run asynchronously,
 * so whatever their handlers need is kept alive until the response.
 */
#include "shell/file_chooser.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>

namespace morvo::shell {
namespace {

using nlohmann::json;

// WebKit expects a null-terminated array. The pointers borrow from `paths`, which must stay
// unchanged until the call returns.
void select(WebKitFileChooserRequest* request, const std::vector<std::string>& paths) {
  std::vector<const char*> list;
  for (const auto& path : paths) list.push_back(path.c_str());
  list.push_back(nullptr);
  webkit_file_chooser_request_select_files(request, list.data());
}

// Owns one reference to the request and one to the dialog while the dialog is open; on_response
// drops both and frees the struct.
struct Pending {
  WebKitFileChooserRequest* request;
  GtkFileChooserNative* dialog;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    // The list and each name in it belong to the caller, so every name is copied and freed before
    // the list itself goes.
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item; item = item->next) {
      paths.emplace_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(names);
    // An accepted dialog can still yield no local file names; the request is then cancelled so
    // that it does not stay unanswered.
    paths.empty() ? webkit_file_chooser_request_cancel(pending->request) : select(pending->request, paths);
  } else {
    webkit_file_chooser_request_cancel(pending->request);
  }
  g_object_unref(pending->request);
  g_object_unref(pending->dialog);
  delete pending;
}

}  // namespace

// All or nothing: one wrongly shaped entry rejects the whole file, while a missing key just leaves
// its queue empty. Each inner array answers one request, so "files": [["/a", "/b"], ["/c"]] gives
// two paths to the first request and one to the second.
std::optional<ChooserAnswers> read_chooser_answers(const std::string& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  // With exceptions off, bad JSON yields a discarded value, which fails the object check below.
  json value = json::parse(file, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  ChooserAnswers answers;
  for (auto [key, queue] :
       {std::pair{"files", &answers.files}, std::pair{"folder", &answers.folder}, std::pair{"save", &answers.save}}) {
    if (!value.contains(key)) continue;
    if (!value[key].is_array()) return std::nullopt;
    for (const auto& answer : value[key]) {
      if (!answer.is_array()) return std::nullopt;
      std::vector<std::string> paths;
      for (const auto& item : answer) {
        if (!item.is_string()) return std::nullopt;
        paths.push_back(item.get<std::string>());
      }
      queue->push_back(std::move(paths));
    }
  }
  return answers;
}

// Whether `test` holds a value decides for good between queues and dialogs. `report` is called
// only in the test branches, but must be callable there.
FileChooser::FileChooser(std::optional<ChooserAnswers> test, std::function<void(const json&)> report)
    : test_(std::move(test)), report_(std::move(report)) {}

void FileChooser::attach(WebKitWebView* view) {
  // The handler holds a bare pointer to this object, which must therefore outlive the connection.
  g_signal_connect(view, "run-file-chooser",
                   G_CALLBACK(+[](WebKitWebView* self, WebKitFileChooserRequest* request, gpointer chooser) -> gboolean {
                     return static_cast<FileChooser*>(chooser)->run(self, request);
                   }),
                   this);
}

bool FileChooser::run(WebKitWebView* view, WebKitFileChooserRequest* request) {
  // The hint is for this chooser only, whatever happens to it.
  const bool folder = folder_next_;
  folder_next_ = false;
  const bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  if (test_) {
    // A reference, so that taking an answer below uses it up; once the queue is empty, further
    // requests are cancelled.
    auto& queue = folder ? test_->folder : test_->files;
    report_({{"mode", folder ? "folder" : "files"}, {"multiple", multiple}});
    if (queue.empty()) {
      webkit_file_chooser_request_cancel(request);
    } else {
      select(request, queue.front());
      queue.pop_front();
    }
    // True tells WebKit that the request is handled, which keeps its default chooser from
    // appearing too.
    return true;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      folder ? "Add folder" : "Add files or photos", gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // A folder request takes a single folder even when the page allows several files.
  gtk_file_chooser_set_select_multiple(chooser, !folder && multiple);
  if (!folder) {
    // The nearest a Linux desktop has to an open panel that shows the user's photos.
    if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) {
      gtk_file_chooser_add_shortcut_folder(chooser, pictures, nullptr);
    }
  }
  // WebKit only lends the request for the length of the signal, so a reference is taken for the
  // later response.
  auto* pending = new Pending{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request)), dialog};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return true;
}

void FileChooser::ask_save(WebKitWebView* over, const std::string& suggested,
                           std::function<void(std::optional<std::string>)> done) {
  // Starts in the folder last saved to, then the download folder if it is configured and really
  // exists, then the home folder.
  std::string folder = last_save_folder_;
  if (folder.empty()) {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    folder = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
  }
  // Remembers the folder of a chosen path before handing it on.
  auto finish = [this, done = std::move(done)](std::optional<std::string> path) {
    // A cancel leaves the remembered folder alone; choosing "/tmp/out/a.txt" makes the next save
    // start in "/tmp/out".
    if (path) {
      gchar* parent = g_path_get_dirname(path->c_str());
      last_save_folder_ = parent;
      g_free(parent);
    }
    done(std::move(path));
  };
  if (test_) {
    report_({{"mode", "save"}, {"name", suggested}, {"folder", folder}});
    std::optional<std::string> answer;
    if (!test_->save.empty()) {
      // An empty answer and a used-up queue both count as a cancel; of a longer answer only the
      // first path is used.
      if (!test_->save.front().empty()) answer = test_->save.front().front();
      test_->save.pop_front();
    }
    finish(std::move(answer));
    return;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(over));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save", gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  using Done = std::function<void(std::optional<std::string>)>;
  // The signal connection owns the heap copy of the callback and deletes it when the closure goes,
  // so it stays valid throughout the response. That callback writes to this object, which must
  // still exist when the user answers.
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                          std::optional<std::string> path;
                          if (response == GTK_RESPONSE_ACCEPT) {
                            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self))) {
                              path = name;
                              g_free(name);
                            }
                          }
                          (*static_cast<Done*>(data))(std::move(path));
                          g_object_unref(self);
                        }),
                        new Done(std::move(finish)), +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); },
                        GConnectFlags(0));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace morvo::shell
