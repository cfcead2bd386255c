#pragma once
// The web view's file input on Linux. WebKitGTK opens its own chooser for files only, and its request does
// not say that the page asked for a folder; a page script of the bridge's world tells the host when our
// page activates a folder input, and the next chooser then selects a folder (WebKit turns the chosen folder
// into its files with their relative paths). Files open in GtkFileChooserNative, the desktop portal's
// chooser where the desktop has one, with the user's Pictures folder among its places.
//
// Files the page hands over for saving (exports, "Download image") are placed by a save dialog in the same
// way.
//
// Test runs (--test-chooser=FILE) answer choosers from FILE, {"files": [[path, ...], ...], "folder": [[dir],
// ...], "save": [[path], [], ...]}: each chooser takes the next answer of its mode (an empty or missing
// answer cancels), and reports the mode on stdout (a save dialog also its suggested name and folder).
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitFileChooserRequest WebKitFileChooserRequest;

namespace morvo::shell {

struct ChooserAnswers {
  std::deque<std::vector<std::string>> files;
  std::deque<std::vector<std::string>> folder;
  std::deque<std::vector<std::string>> save;
};

// Reads a test answer file; nothing when it cannot be read or has the wrong shape.
std::optional<ChooserAnswers> read_chooser_answers(const std::string& path);

class FileChooser {
 public:
  FileChooser(std::optional<ChooserAnswers> test, std::function<void(const nlohmann::json&)> report);

  // The page is about to open a folder input: the next chooser selects a folder.
  void expect_folder() { folder_next_ = true; }

  void attach(WebKitWebView* view);

  // Answers one request of the view; true when handled.
  bool run(WebKitWebView* view, WebKitFileChooserRequest* request);

  // Asks where to save a file named `suggested` (already cleaned): a save dialog over `over`'s window that
  // opens in the folder chosen last in this run, else the download folder, else the home folder, and asks
  // before replacing a file. `done` gets the chosen path, or nothing when the user cancelled.
  void ask_save(WebKitWebView* over, const std::string& suggested, std::function<void(std::optional<std::string>)> done);

 private:
  bool folder_next_ = false;
  std::string last_save_folder_;
  std::optional<ChooserAnswers> test_;
  std::function<void(const nlohmann::json&)> report_;
};

}  // namespace morvo::shell
