/*
 * Finds the path of an agent program, going from cheap steps to costly ones: file checks in a list
 * of folders, then the package tool's global folder, then a login shell. find_binary drives this
 * and stops at the first hit. The folder checks start no process, while the later two steps run
 * theirs through last_output_line under a time limit. The places to search are passed in as
 * SearchPlaces, and the host's own environment is read only in default_search_places.
 */
#include "agents/find_binary.hpp"

#include "agents/agent_text.hpp"
#include "text/utf8.hpp"
#include "process/process_runner.hpp"

#include <cstdlib>

namespace morvo::agents {

namespace fs = std::filesystem;

namespace {

// An unset variable gives nothing, while one set to an empty text gives an empty text. The value
// is copied because a later change to the environment may invalidate getenv's pointer.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The error_code form keeps a broken link or an unreadable folder from throwing; a failed check
// counts as no file.
bool regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

fs::path agent_tools_bin(const std::string& root) { return fs::path(root) / "runtime" / "agent-tools" / "node_modules" / ".bin"; }

// Runs a look-up program and answers the last line of its output, trimmed; nothing when it could not
// start or ran past the bound (its exit status is not looked at).
std::optional<std::string> last_output_line(const std::vector<std::string>& argv, const SearchPlaces& places) {
  process::RunRequest request;
  request.argv = argv;
  request.time_limit = places.lookup_limit;
  // Both callers give the program as a path, npm inside a listed folder or the login shell, so no
  // search is asked for.
  request.search_path = false;
  request.output_limit = std::size_t{1} << 20;
  const auto ran = process::run(request);
  if (!ran || ran->ending == process::RunOutcome::Ending::timed_out ||
      ran->ending == process::RunOutcome::Ending::wait_failed) {
    return std::nullopt;
  }
  std::string_view output = ran->output;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.remove_suffix(1);
  // A login profile may print lines of its own before the answer, so "hello\n/usr/bin/x\n" must
  // give "/usr/bin/x". The closing line breaks are gone by now; otherwise the last line found here
  // would be empty.
  const auto newline = output.rfind('\n');
  if (newline != std::string_view::npos) output.remove_prefix(newline + 1);
  return trim(utf8::repair(output));
}

// The shell may answer with an alias or a bare function name instead of a path. Demanding an
// absolute path to an existing file turns those away.
std::optional<fs::path> absolute_file(const std::optional<std::string>& answer) {
  if (!answer || answer->empty()) return std::nullopt;
  const fs::path path(*answer);
  if (!path.is_absolute() || !regular_file(path)) return std::nullopt;
  return path;
}

}  // namespace

SearchPlaces default_search_places() {
  SearchPlaces places;
  std::error_code ec;
  // On Linux this link names the running program. Where it cannot be read, executable_dir stays
  // empty and its folder is left out of the search.
  const auto executable = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) places.executable_dir = executable.parent_path();
  places.vuri_root = variable("VURI_ROOT");
  places.source_root = MORVO_SOURCE_ROOT;
  places.home = variable("HOME");
  places.path = variable("PATH");
  return places;
}

std::vector<fs::path> search_directories(const SearchPlaces& places) {
  std::vector<fs::path> dirs;
  if (places.executable_dir) dirs.push_back(*places.executable_dir / ".." / "Resources" / "agent-tools");
  if (places.vuri_root) dirs.push_back(agent_tools_bin(*places.vuri_root));
  if (places.source_root) dirs.push_back(agent_tools_bin(*places.source_root));
  for (const auto& dir : places.fixed) dirs.push_back(dir);
  if (places.home) {
    const fs::path home(*places.home);
    dirs.push_back(home / ".npm-global" / "bin");
    dirs.push_back(home / ".bun" / "bin");
    dirs.push_back(home / ".local" / "bin");
  }
  if (places.path) {
    std::string_view rest = *places.path;
    for (;;) {
      // With no colon left, substr takes the whole rest, so the last entry needs no closing colon:
      // "/a::/b" gives /a, skips the empty entry and gives /b.
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      // An empty or relative entry would mean the current folder, where anyone could leave a program.
      if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return dirs;
}

std::optional<fs::path> npm_global_lookup(std::string_view name, const SearchPlaces& places) {
  std::vector<fs::path> dirs = places.fixed;
  if (places.home) dirs.push_back(fs::path(*places.home) / ".local" / "bin");
  for (const auto& dir : dirs) {
    const fs::path npm = dir / "npm";
    if (!regular_file(npm)) continue;
    // Only the first npm found is asked. If it has no prefix to offer, or the program is not under
    // it, the look-up ends without trying the next folder, so at most one process runs here.
    const auto prefix = last_output_line({npm.string(), "prefix", "-g"}, places);
    if (!prefix || prefix->empty()) return std::nullopt;
    const fs::path candidate = fs::path(*prefix) / "bin" / std::string(name);
    // A last line that is not an absolute path, such as a warning, would otherwise be resolved
    // against the current folder.
    if (candidate.is_absolute() && regular_file(candidate)) return candidate;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> find_binary(std::string_view name, const SearchPlaces& places) {
  for (const auto& dir : search_directories(places)) {
    const fs::path candidate = dir / std::string(name);
    if (regular_file(candidate)) return candidate;
  }
  // Reached only when no folder held the name. This step and the shell may each use up
  // lookup_limit, so with the default of 10000 ms a failed search can take about 20 seconds. In
  // the shell call, "zsh" fills $0, which makes the name $1.
  if (auto found = npm_global_lookup(name, places)) return found;
  // The name travels as the script's first argument, never as part of the script.
  return absolute_file(last_output_line(
      {places.login_shell, "-lc", "command -v -- \"$1\"", "zsh", std::string(name)}, places));
}

std::optional<fs::path> find_binary(std::string_view name) { return find_binary(name, default_search_places()); }

}  // namespace morvo::agents
