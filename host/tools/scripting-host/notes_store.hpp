#pragma once
// Notes: a folder of note files (MORVO_NOTES_DIR, else ~/Notes). Its subfolders are the note folders and
// the folder itself the default one; notes are its .md, .txt and .html files, named by file name.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace morvo::scripting_host {

class NotesStore {
 public:
  NotesStore();
  // [name]: the subfolders.
  nlohmann::json folders();
  // [{id, name, modified}] over the folder and its subfolders, newest first.
  nlohmann::json notes();
  // The note's text, tags removed from HTML.
  std::string plaintext(const std::string& id);
  // Writes "<name>.html" into the folder of that name (the default folder without one); never replaces a
  // file. Answers the file's path.
  std::filesystem::path create_note(const std::optional<std::string>& folder, const std::string& name,
                                    const std::string& body);

 private:
  std::filesystem::path root_;
};

}  // namespace morvo::scripting_host
