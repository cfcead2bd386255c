#pragma once
// The browser and desktop tools as command lines of the agent programs, and their answers as tool results.
#include "agents/agent_run.hpp"
#include "dispatch/commands.hpp"

#include <optional>
#include <string>
#include <vector>

namespace morvo::agents {

inline constexpr std::string_view kBrowserSession = "morvo-ai";
inline constexpr std::size_t kErrorCharacters = 400;

// What a tool call makes the program do: its arguments and, for some, what it reads on its input.
struct Invocation {
  std::vector<std::string> args;
  std::optional<std::string> input;
};

Result<Invocation> browser_args(const std::string& tool, const json& input);
Result<Invocation> desktop_args(const std::string& tool, const json& input);

// The browser agent's answer as the tool result.
Result<std::string> browser_result(const RunText& ran);
// The desktop agent's JSON answer as the tool result.
Result<std::string> desktop_result(bool ok, const std::string& text);

// The two commands with the run settings given.
Result<std::string> browser_call(const std::string& tool, const json& input, const RunSettings& settings);
Result<std::string> desktop_call(const std::string& tool, const json& input, const RunSettings& settings);

// {browser, desktop, desktopStatus}: which programs are found, and the desktop agent's "status" answer
// (null when it is missing or its run failed). The browser agent is never run here.
json cli_status(const RunSettings& settings);

// Closes the browser session, ignoring every failure; starts nothing when the browser agent is missing.
void close_browser_session(const RunSettings& settings);

}  // namespace morvo::agents
