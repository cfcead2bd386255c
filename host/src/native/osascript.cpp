/*
 * Starts the scripting host as a child process with the script and its input as arguments, then
 * turns the way it ended into trimmed output or one readable error. The program comes from the
 * environment or a platform default, and the caller's ScriptingHost also sets the time limit.
 */
#include "native/native_tools.hpp"
#include "process/process_runner.hpp"

#include <cstdlib>
#include <filesystem>

namespace morvo::native {

namespace {

constexpr std::string_view kNotAllowed =
    "Morvo AI isn't allowed to control that app. Turn it on in System Settings > Privacy & Security > "
    "Automation.";

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return std::string(text.substr(first, last - first + 1));
}

// Counts characters, not bytes: a cut inside a UTF-8 sequence would hand the page broken text.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool continuation = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    // Only bytes that begin a character are counted, and the cut falls where the one after the
    // last allowed begins. With count 1, "éa" is cut at index 2, so both bytes of "é" stay.
    if (!continuation && seen++ == count) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

}  // namespace

std::optional<std::string> first_error_line(std::string_view error_output) {
  std::size_t begin = 0;
  while (begin < error_output.size()) {
    const auto end = error_output.find('\n', begin);
    // Without a further newline, npos serves as the length and takes the rest of the text.
    std::string_view line = error_output.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_blank(line)) return first_characters(line, 300);
    if (end == std::string_view::npos) break;
    begin = end + 1;
  }
  return std::nullopt;
}

ScriptingHost default_scripting_host() {
  ScriptingHost host;
  // An empty variable counts as unset and falls through to the platform's default.
  if (const char* configured = std::getenv("MORVO_SCRIPTING_HOST"); configured && *configured) {
    host.program = configured;
    return host;
  }
#ifdef __APPLE__
  host.program = "/usr/bin/osascript";
#else
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link to the running executable cannot be read, only the bare program name is left.
  host.program = (ec ? std::filesystem::path("morvo-scripting-host")
                     : executable.parent_path() / "morvo-scripting-host")
                     .string();
#endif
  return host;
}

Result<std::string> run_osascript(const std::string& script, const json& input, const ScriptingHost& host) {
  process::RunRequest request;
  // The input is one argument of its own, separate from the script text. Invalid UTF-8 in it is
  // replaced while dumping, where the library's default handler would throw.
  request.argv = {host.program, "-l", "JavaScript", "-e", script,
                  input.dump(-1, ' ', false, json::error_handler_t::replace)};
  request.time_limit = host.time_limit;
  request.poll_interval = std::chrono::milliseconds(40);
  request.search_path = false;
  auto ran = process::run(request);
  if (!ran) return std::unexpected("could not start osascript: " + ran.error());
  const process::RunOutcome& outcome = *ran;

  using Ending = process::RunOutcome::Ending;
  // A timeout and a failed wait are answered first, as neither says anything about the script's
  // own result.
  if (outcome.ending == Ending::timed_out) return std::unexpected("the app took too long to respond");
  if (outcome.ending == Ending::wait_failed) return std::unexpected(outcome.wait_error);
  if (outcome.succeeded()) return trimmed(outcome.output);
  const std::string& errors = outcome.error_output;
  // The whole error output is searched, since either marker may stand after the first line, which
  // is all the general answer below would show.
  if (errors.find("-1743") != std::string::npos || errors.find("Not authorized") != std::string::npos) {
    return std::unexpected(std::string(kNotAllowed));
  }
  // Error output that is empty or only blank lines gives no line, so the fixed text stands in.
  return std::unexpected(first_error_line(errors).value_or("the app returned an error"));
}

Result<std::string> run_osascript(const std::string& script, const json& input) {
  return run_osascript(script, input, default_scripting_host());
}

}  // namespace morvo::native
