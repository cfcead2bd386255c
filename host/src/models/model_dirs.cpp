#include "models/model_dirs.hpp"

#include "dispatch/commands.hpp"
#include "text/utf8.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <system_error>

namespace morvo {

namespace fs = std::filesystem;

namespace {

bool is_file_followed(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool entry_exists(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<fs::path> three_levels_above(const fs::path& dir) {
  if (dir.empty()) return std::nullopt;
  fs::path at = dir;
  for (int i = 0; i < 3; ++i) {
    if (!at.has_relative_path()) return std::nullopt;  // the root has no parent
    at = at.parent_path();
  }
  return at;
}

}  // namespace

std::string path_text(const fs::path& path) { return utf8::repair(path.native()); }

std::pair<fs::path, fs::path> resolve_model_dirs(const DirInputs& inputs) {
  if (!inputs.vuri_root && !inputs.resource_dir.empty() && !inputs.app_data_dir.empty() &&
      is_file_followed(inputs.resource_dir / "runtime/llama/llama-server")) {
    fs::path models = inputs.app_data_dir / "models";
    std::error_code ignored;
    fs::create_directories(models, ignored);
    return {inputs.resource_dir / "runtime", models};
  }

  std::vector<fs::path> candidates;
  // An empty VURI_ROOT still selects this layout but names no directory: taken as a root it would make
  // the answer a path relative to whatever the working directory happens to be.
  if (inputs.vuri_root && !inputs.vuri_root->empty()) candidates.emplace_back(*inputs.vuri_root);
  if (!inputs.source_root.empty()) candidates.push_back(inputs.source_root);
  if (auto above = three_levels_above(inputs.working_dir)) candidates.push_back(*above);

  fs::path root;
  for (const auto& candidate : candidates) {
    if (entry_exists(candidate / "runtime/llama/llama-server")) {
      root = candidate;
      break;
    }
  }
  if (root.empty() && !candidates.empty()) root = candidates.front();
  return {root / "runtime", root / "models"};
}

namespace {

DirInputs inputs_of(HostApp& app) {
  DirInputs inputs;
  if (const char* value = std::getenv("VURI_ROOT")) inputs.vuri_root = value;
  inputs.source_root = fs::path(MORVO_SOURCE_ROOT).lexically_normal();
  if (inputs.source_root.has_filename() == false && inputs.source_root.has_relative_path()) {
    inputs.source_root = inputs.source_root.parent_path();
  }
  std::error_code ec;
  inputs.working_dir = fs::current_path(ec);
  if (ec) inputs.working_dir.clear();
  inputs.resource_dir = app.resource_dir();
  if (!inputs.vuri_root) inputs.app_data_dir = app.app_data_dir();
  return inputs;
}

// The path with links followed as far as it exists and the rest made plain ("a/../b" is "b"), which is
// also how creating the missing folders would walk it.
std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return std::nullopt;
  fs::path real = fs::weakly_canonical(absolute, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace

std::pair<std::string, std::string> default_dirs(HostApp& app) {
  auto [runtime, models] = resolve_model_dirs(inputs_of(app));
  return {path_text(runtime), path_text(models)};
}

fs::path models_dir(HostApp& app) { return resolve_model_dirs(inputs_of(app)).second; }

bool is_inside_models_dir(const std::string& dir, const fs::path& models) {
  if (dir.empty() || dir.find('\0') != std::string::npos) return false;
  auto root = resolved(models);
  auto target = resolved(dir);
  if (!root || !target) return false;
  auto at = target->begin();
  for (const auto& part : *root) {
    if (part.empty()) continue;  // the trailing "" of a path ending in "/"
    if (at == target->end() || *at != part) return false;
    ++at;
  }
  return true;
}

}  // namespace morvo
