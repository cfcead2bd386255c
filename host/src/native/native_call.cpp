#include "native/native_tools.hpp"


namespace morvo {

namespace native {

Result<std::string> call_tool(const std::string& tool, const json& input, const ScriptingHost& host) {
  auto script = script_for(tool);
  if (!script) return std::unexpected("unknown native tool " + tool);
  if (!input.is_object()) return std::unexpected("input must be an object");
  // A throw on the way is answered where every command's is (dispatch/reply_edge.hpp).
  return run_osascript(*script, input, host);
}

}  // namespace native

Result<std::string> native_call(const std::string& tool, const json& input) {
  return native::call_tool(tool, input, native::default_scripting_host());
}

}  // namespace morvo
