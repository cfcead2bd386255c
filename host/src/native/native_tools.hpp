#pragma once
// native_call: the Calendar, Mail and Notes tools. Each call runs one fixed script (the shared prelude and
// the tool's handler) in the scripting host with the tool input as compact JSON text in its arguments, so
// model input reaches the script only as data.
#include "dispatch/commands.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace morvo::native {

struct ScriptingHost {
  std::string program;
  std::chrono::milliseconds time_limit{60000};
};

// The program named by MORVO_SCRIPTING_HOST; otherwise the system's on the Mac and ours, next to the host
// executable, elsewhere.
ScriptingHost default_scripting_host();

// The prelude followed by the tool's handler; nothing for a name outside the table.
std::optional<std::string> script_for(std::string_view tool);

// Runs the script once and maps how the scripting host ended to the answer or an error text.
Result<std::string> run_osascript(const std::string& script, const json& input, const ScriptingHost& host);
Result<std::string> run_osascript(const std::string& script, const json& input);

// native_call with the scripting host given.
Result<std::string> call_tool(const std::string& tool, const json& input, const ScriptingHost& host);

// The error output's first non-blank line (a trailing carriage return removed), cut to 300 characters.
std::optional<std::string> first_error_line(std::string_view error_output);

}  // namespace morvo::native
