#pragma once
// Where the agent programs are looked for. Nothing is cached: a program installed or removed takes effect
// at the next call.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::agents {

// The places searched, taken from the running host by default_search_places and replaced in tests.
struct SearchPlaces {
  std::optional<std::filesystem::path> executable_dir;
  std::optional<std::string> vuri_root;
  std::optional<std::string> source_root;
  // The fixed folders searched after the roots, which are also where the package tool is looked for.
  std::vector<std::filesystem::path> fixed = {"/opt/homebrew/bin", "/usr/local/bin"};
  std::optional<std::string> home;
  std::optional<std::string> path;
  std::string login_shell = "/bin/zsh";
  // A look-up process that takes longer (a login profile that hangs) is killed and finds nothing.
  std::chrono::milliseconds lookup_limit{10000};
};

SearchPlaces default_search_places();

// The folders in the order they are searched.
std::vector<std::filesystem::path> search_directories(const SearchPlaces& places);

// The first regular file (links followed) of that name in the search folders, then the package tool's
// global folder, then the login shell's answer.
std::optional<std::filesystem::path> find_binary(std::string_view name, const SearchPlaces& places);
std::optional<std::filesystem::path> find_binary(std::string_view name);

std::optional<std::filesystem::path> npm_global_lookup(std::string_view name, const SearchPlaces& places);

}  // namespace morvo::agents
