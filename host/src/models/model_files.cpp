// model_files_present: whether each of a model's files is in place with its exact size; model_files_remove:
// takes a model's files (and what is left of their downloads) away so they can be fetched anew.
#include "dispatch/commands.hpp"
#include "models/file_download.hpp"
#include "models/model_dirs.hpp"
#include "process/spawn.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace morvo {

namespace {

bool present(const std::string& dir, const FileCheck& check) {
  if (!models::is_acceptable_file_name(check.filename)) return false;
  const std::string path = dir + "/" + check.filename;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return static_cast<std::uint64_t>(info.st_size) == check.bytes;
}

}  // namespace

std::vector<bool> model_files_present(HostApp& app, const std::string& dir, const std::vector<FileCheck>& files) {
  // A folder outside the models directory holds no model files of ours, whatever is in it: the page asks
  // only about its own folders, and answering for others would let it probe the disk.
  const bool ours = is_inside_models_dir(dir, models_dir(app));
  std::vector<bool> answers;
  answers.reserve(files.size());
  for (const auto& check : files) answers.push_back(ours && present(dir, check));
  return answers;
}

Result<Unit> model_files_remove(HostApp& app, const std::string& dir, const std::vector<std::string>& filenames) {
  // Every name is checked before anything goes: a call with one bad name removes nothing.
  if (!is_inside_models_dir(dir, models_dir(app))) return std::unexpected("not a folder inside the models folder");
  for (const auto& name : filenames) {
    if (!models::is_acceptable_file_name(name)) return std::unexpected("not a model file name: " + name);
  }
  for (const auto& name : filenames) {
    // A link is removed itself, never what it leads to.
    for (const std::string& path : {dir + "/" + name, dir + "/" + name + ".part"}) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected("cannot remove " + name + ": " + process::system_error_text(errno));
      }
    }
  }
  return Unit{};
}

}  // namespace morvo
