#pragma once
// Where the local server programs and the model files live: the packaged layout of an installed
// application, or a development layout rooted in a source tree.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace morvo {

struct DirInputs {
  std::optional<std::string> vuri_root;   // the VURI_ROOT variable, when set
  std::filesystem::path source_root;      // recorded at build time; empty when unknown
  std::filesystem::path working_dir;      // empty when unknown
  std::filesystem::path resource_dir;     // empty when unknown
  std::filesystem::path app_data_dir;     // empty when unknown
};

// [runtime directory, models directory]. Creates the models directory of the packaged layout.
std::pair<std::filesystem::path, std::filesystem::path> resolve_model_dirs(const DirInputs& inputs);

// A path as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace morvo
