// model_files_present: whether each of a model's files is in place with its exact size.
#include "dispatch/commands.hpp"

#include <sys/stat.h>

namespace morvo {

namespace {

// The same rule as downloads use: a bare file name that cannot leave the model's folder.
bool acceptable_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool present(const std::string& dir, const FileCheck& check) {
  if (!acceptable_name(check.filename) || dir.find('\0') != std::string::npos) return false;
  const std::string path = dir + "/" + check.filename;
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return static_cast<std::uint64_t>(info.st_size) == check.bytes;
}

}  // namespace

std::vector<bool> model_files_present(const std::string& dir, const std::vector<FileCheck>& files) {
  std::vector<bool> answers;
  answers.reserve(files.size());
  for (const auto& check : files) answers.push_back(present(dir, check));
  return answers;
}

}  // namespace morvo
