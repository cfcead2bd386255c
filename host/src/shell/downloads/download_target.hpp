// Where a file the page downloads is saved: which downloads are taken at all, the cleaned name, the
// folder, and a free name beside the files already there. No GTK here, so the rules are tested alone.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace morvo::downloads {

// Only object addresses made by our own page are saved; anything else would let another page write files.
bool accepts_download(std::string_view source_uri, std::string_view page_origin);

// The suggested name without "/" and without leading dots; "download" when nothing is left.
std::string clean_download_name(std::string_view suggested);

// The user's download folder, or the home folder when none is set.
std::filesystem::path download_folder(const char* xdg_download_dir, const std::filesystem::path& home);

// The name itself when free, else "stem (n).ext" with the smallest free n.
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace morvo::downloads
