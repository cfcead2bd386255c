#include "agents/agent_run.hpp"

#include "agents/agent_text.hpp"
#include "text/utf8.hpp"
#include "process/process_runner.hpp"

#include <cstdlib>
#include <filesystem>

namespace morvo::agents {

namespace {

// The browser agent drives the system's Chromium unless told otherwise; it must never fetch a browser of
// its own. Set before main, while the host has a single thread, so no one reads the environment meanwhile.
[[maybe_unused]] const bool browser_path_set = [] {
#ifndef __APPLE__
  std::error_code ec;
  if (!std::getenv("AGENT_BROWSER_EXECUTABLE_PATH") && std::filesystem::is_regular_file("/usr/bin/chromium", ec)) {
    ::setenv("AGENT_BROWSER_EXECUTABLE_PATH", "/usr/bin/chromium", 0);
  }
#endif
  return true;
}();

}  // namespace

std::string not_installed(std::string_view name) {
  const std::string package = name == kBrowserAgent ? std::string(kBrowserAgent) : std::string(kDesktopAgent);
  std::string sentence = std::string(name) + " is not installed. Install it with `npm install -g " + package +
                         "` or `brew install " + package + "`";
  if (name == kBrowserAgent) sentence += " then run `agent-browser install` once";
  return sentence + ".";
}

std::string answer_text(std::string_view output, std::string_view error_output) {
  std::string text = trim(utf8::repair(output));
  if (text.empty()) text = trim(utf8::repair(error_output));
  if (character_count(text) > kAnswerCharacters) text = first_characters(text, kAnswerCharacters) + "\n[truncated]";
  return text;
}

Result<RunText> run(std::string_view name, const std::vector<std::string>& args, const RunSettings& settings) {
  const auto path = find_binary(name, settings.places);
  if (!path) return std::unexpected(not_installed(name));

  process::RunRequest request;
  request.argv.reserve(args.size() + 1);
  request.argv.push_back(path->string());
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.input = settings.input;
  request.time_limit = settings.time_limit;
  request.poll_interval = std::chrono::milliseconds(40);
  request.search_path = false;
  // The browser agent leaves its browser session running for the next command; the session is closed at
  // shut-down. Anything else an agent command starts ends with it.
  request.end_group_at_exit = name != kBrowserAgent;
  const auto ran = process::run(request);
  if (!ran) return std::unexpected("could not start " + std::string(name) + ": " + ran.error());

  using Ending = process::RunOutcome::Ending;
  if (ran->ending == Ending::timed_out) return std::unexpected(std::string(name) + " took too long to respond");
  if (ran->ending == Ending::wait_failed) return std::unexpected(ran->wait_error);
  return RunText{ran->succeeded(), answer_text(ran->output, ran->error_output)};
}

}  // namespace morvo::agents
