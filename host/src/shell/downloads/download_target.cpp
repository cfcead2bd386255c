/*
 * Decides by string and path rules whether a download is taken and which path it gets. The only
 * question about existing files goes through the caller's callback.
 */
#include "shell/downloads/download_target.hpp"

namespace morvo::downloads {

bool accepts_download(std::string_view source_uri, std::string_view page_origin) {
  constexpr std::string_view kBlob = "blob:";
  // Every string starts with an empty one, so without this check an empty origin would admit every
  // blob address.
  if (page_origin.empty() || !source_uri.starts_with(kBlob)) return false;
  return source_uri.substr(kBlob.size()).starts_with(page_origin);
}

std::string clean_download_name(std::string_view suggested) {
  std::string name;
  for (char c : suggested)
    if (c != '/') name.push_back(c);
  // Slashes are already gone here: "../.bashrc" has become "...bashrc" and ends as "bashrc".
  auto first = name.find_first_not_of('.');
  name = first == std::string::npos ? std::string() : name.substr(first);
  return name.empty() ? "download" : name;
}

std::filesystem::path download_folder(const char* xdg_download_dir, const std::filesystem::path& home) {
  if (xdg_download_dir && *xdg_download_dir) return xdg_download_dir;
  return home;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists) {
  auto target = folder / name;
  if (!exists(target)) return target;
  // "archive.tar.gz" numbers as "archive.tar (1).gz": the last extension is the one kept, as file managers do.
  auto dot = name.rfind('.');
  // A name whose only dot comes first, such as ".env", counts as all stem and numbers as ".env
  // (1)".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (unsigned n = 1;; ++n) {
    target = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!exists(target)) return target;
  }
}

}  // namespace morvo::downloads
