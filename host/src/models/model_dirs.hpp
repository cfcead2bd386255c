#pragma once
// Where the local server programs and the model files live: the packaged layout of an installed
// application, or a development layout rooted in a source tree.
#include "dispatch/host_app.hpp"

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

// The models directory that default_dirs answers, as a path (not turned into text).
std::filesystem::path models_dir(HostApp& app);

// Whether dir, with every link in it followed, is the models directory or a folder inside it. Both sides
// are resolved, so a models directory that is itself a link to another disk still holds its folders,
// while "..", an absolute path elsewhere or a link inside it that leads out does not.
bool is_inside_models_dir(const std::string& dir, const std::filesystem::path& models);

// A path as text, invalid UTF-8 sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace morvo
