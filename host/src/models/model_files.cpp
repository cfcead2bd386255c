// model_files_present: whether each of a model's files is in place with its exact size.
#include "dispatch/commands.hpp"
#include "models/file_download.hpp"
#include "models/model_dirs.hpp"

#include <sys/stat.h>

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

}  // namespace morvo
