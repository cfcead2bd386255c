/*
 * Lists, reads and creates notes as plain files under one root folder, without keeping a list in
 * memory: each call looks at the disk again. The ids that notes gives out are paths relative to
 * the root, and plaintext checks them anew before it opens a file. Creating a note turns the title
 * into a file name, looks up the folder among those that exist, and claims a free name before
 * writing. The root path is the only state the methods share.
 */
#include "notes_store.hpp"

#include "html_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace morvo::scripting_host {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Goes through unsigned char because tolower is undefined for negative values, which bytes of
// non-ASCII text can be.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Decides for both the listing and plaintext, so what is not listed cannot be read either.
// "Plan.MD" counts, ".plan.md" and a folder called "old.txt" do not.
bool is_note(const fs::directory_entry& entry) {
  std::error_code ec;
  const std::string name = entry.path().filename().string();
  if (name.starts_with('.') || !entry.is_regular_file(ec)) return false;
  const std::string extension = lower(entry.path().extension().string());
  return extension == ".md" || extension == ".txt" || extension == ".html";
}

std::int64_t modified_millis(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  // Whole seconds plus the nanoseconds cut to milliseconds: 1700000000 s and 250000000 ns give
  // 1700000000250. A file that cannot be examined gets 0 and sorts last.
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("The note " + file.filename().string() + " could not be read.");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A title as a file name that stays in its folder: no "/" or NUL, no leading "." (hidden, or ".."), and
// short enough for the system with room for " 99.html".
std::string file_stem(const std::string& title) {
  std::string stem;
  for (char c : title) stem += (c == '/' || c == '\0') ? '-' : c;
  // For a title of dots only, the search finds nothing and everything is erased, which leads to
  // "Untitled" below. "../a" has become "..-a" by now and ends as "-a".
  stem.erase(0, stem.find_first_not_of('.'));
  if (stem.size() > 200) {
    // The limit is in bytes, so the cut moves back to the start of a UTF-8 character. If a
    // three-byte character fills bytes 199 to 201, byte 200 is a continuation byte and the cut
    // goes to 199, dropping the character whole.
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem.empty() ? "Untitled" : stem;
}

}  // namespace

// Only works out the path; the folder need not exist until create_note makes it.
NotesStore::NotesStore() {
  const char* configured = std::getenv("MORVO_NOTES_DIR");
  const char* home = std::getenv("HOME");
  root_ = configured && *configured ? fs::path(configured) : fs::path(home ? home : "") / "Notes";
}

json NotesStore::folders() {
  std::vector<std::string> names;
  std::error_code ec;
  // A root that cannot be opened gives an empty list, not an error.
  for (const auto& entry : fs::directory_iterator(root_, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with('.') && entry.is_directory(ec)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

json NotesStore::notes() {
  json list = json::array();
  // The empty name stands for the root itself, so its notes get ids like "Plan.md" and those in a
  // subfolder "Work/Plan.md". Deeper folders are not visited.
  std::vector<std::string> places = {""};
  for (const auto& folder : folders()) places.push_back(folder.get<std::string>());
  for (const auto& place : places) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / place, ec)) {
      if (!is_note(entry)) continue;
      const std::string file = entry.path().filename().string();
      list.push_back({
          {"id", place.empty() ? file : place + "/" + file},
          {"name", entry.path().stem().string()},
          {"modified", modified_millis(entry.path())},
      });
    }
  }
  std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) { return a["modified"] > b["modified"]; });
  return list;
}

std::string NotesStore::plaintext(const std::string& id) {
  // Only an id the listing gave out: a note file in the folder or in one of its subfolders.
  const fs::path relative(id);
  // "Work/Plan.md" has two parts and passes; "Work/a/Plan.md" has three and an absolute path is
  // refused. The loop below also refuses parts with a leading dot, which covers "..".
  bool inside = !relative.empty() && relative.is_relative() && std::distance(relative.begin(), relative.end()) <= 2;
  for (const auto& part : relative) inside = inside && !part.string().starts_with('.');
  const fs::path file = root_ / relative;
  if (!inside || !is_note(fs::directory_entry(file))) throw std::runtime_error("There is no note " + id + ".");
  const std::string text = read_file(file);
  // Only HTML is converted; Markdown and plain text come back as stored.
  return lower(file.extension().string()) == ".html" ? html_to_text(text) : text;
}

fs::path NotesStore::create_note(const std::optional<std::string>& folder, const std::string& name,
                                 const std::string& body) {
  fs::path place = root_;
  if (folder) {
    // Matched against the folders that exist; the name itself never becomes part of a path.
    const json names = folders();
    // An unknown folder is an error and is not created.
    const auto found = std::find(names.begin(), names.end(), *folder);
    if (found == names.end()) throw std::runtime_error("There is no notes folder named " + *folder + ".");
    place /= found->get<std::string>();
  } else {
    std::error_code ec;
    // A failure here is not reported at once; opening the file below then fails and throws.
    fs::create_directories(place, ec);
  }
  const std::string stem = file_stem(name);
  // Tries "Plan.html", then "Plan 2.html", "Plan 3.html" and so on until a name is free.
  for (int n = 1;; ++n) {
    const fs::path file = place / (n == 1 ? stem + ".html" : stem + " " + std::to_string(n) + ".html");
    // O_EXCL makes the test for a free name and the creation one step, so two hosts running at
    // once cannot take the same file. An existence check beforehand would leave a gap.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) throw std::runtime_error("The note could not be saved: " + std::string(std::strerror(errno)) + ".");
    std::size_t written = 0;
    // A write may take only part of the bytes, so the loop goes on from where it stopped, and a
    // call interrupted by a signal is repeated.
    while (written < body.size()) {
      const ssize_t n_written = ::write(fd, body.data() + written, body.size() - written);
      if (n_written < 0 && errno == EINTR) continue;
      if (n_written <= 0) {
        // Kept because close and unlink can change errno. The partly written file is removed so
        // that it does not show up as a note.
        const int saved = errno;
        ::close(fd);
        ::unlink(file.c_str());
        throw std::runtime_error("The note could not be saved: " + std::string(std::strerror(saved)) + ".");
      }
      written += static_cast<std::size_t>(n_written);
    }
    // Some file systems report a failed write only on closing, so this result counts too.
    if (::close(fd) != 0) throw std::runtime_error("The note could not be saved: " + std::string(std::strerror(errno)) + ".");
    return file;
  }
}

}  // namespace morvo::scripting_host
