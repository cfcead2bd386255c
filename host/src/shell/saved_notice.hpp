#pragma once
// After the page's file is saved, a notice at the bottom of the window names it and offers to show it in
// its folder: through the desktop's file manager (org.freedesktop.FileManager1.ShowItems, which selects
// the file), or, where none answers, by opening the folder with the desktop's opener.
#include <string>

typedef struct _GtkOverlay GtkOverlay;
typedef struct _GtkWidget GtkWidget;

namespace morvo::shell {

class SavedNotice {
 public:
  explicit SavedNotice(GtkOverlay* overlay);
  SavedNotice(const SavedNotice&) = delete;
  SavedNotice& operator=(const SavedNotice&) = delete;
  ~SavedNotice();

  void show(const std::string& path);

 private:
  void hide();

  GtkWidget* revealer_ = nullptr;
  GtkWidget* label_ = nullptr;
  std::string path_;
  unsigned hide_timer_ = 0;
};

void show_in_folder(const std::string& path);

}  // namespace morvo::shell
