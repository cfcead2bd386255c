/*
 * Maps desktop tool names and their JSON input to command lines for the desktop agent, runs them
 * and translates the answer. desktop_call refuses input that is not an object, desktop_args builds
 * the arguments, run starts the program, and desktop_result turns its answer into data or into one
 * error message with a hint. Texts to type, values and keys go after "--", which separates them
 * from the options.
 */
#include "agents/agent_commands.hpp"

#include "agents/agent_inputs.hpp"
#include "agents/agent_text.hpp"


namespace morvo::agents {

namespace {

Invocation plain(std::vector<std::string> args) { return Invocation{std::move(args), std::nullopt}; }

// "click"-like tools: the ref, then for those that take one, the text after "--".
Result<Invocation> on_ref(const char* verb, const json& input, const char* text_key) {
  auto ref = element_ref(input);
  if (!ref) return std::unexpected(ref.error());
  // A null text_key marks a tool that takes nothing but the ref, as desktop_click does.
  if (!text_key) return plain({verb, *ref});
  auto text = free_text(input, text_key);
  if (!text) return std::unexpected(text.error());
  // Typing the text -x gives: type, ref, --, -x. Without the separator such a text could be taken
  // for an option.
  return plain({verb, *ref, "--", *text});
}

// Tells whether an optional field was given. Null or a value of another type counts as not given,
// so it is passed over rather than refused.
bool has_text(const json& input, const char* key) {
  const auto found = input.find(key);
  return found != input.end() && found->is_string();
}

Result<Invocation> snapshot(const json& input) {
  auto app = plain_text(input, "app");
  if (!app) return std::unexpected(app.error());
  Invocation call = plain({"snapshot", "--app", *app, "-i", "--compact"});
  if (has_text(input, "window_id")) {
    // Once given as a text, the window must pass the same check as the app; a bad one refuses the
    // call instead of being dropped.
    auto window = plain_text(input, "window_id");
    if (!window) return std::unexpected(window.error());
    call.args.insert(call.args.end(), {"--window-id", *window});
  }
  return call;
}

// The app is optional, the keys are required. The order of the steps matters: --app has to stand
// before "--", as in press --app Notes -- cmd+s, because what follows the separator is no longer
// read as an option.
Result<Invocation> press(const json& input) {
  Invocation call = plain({"press"});
  if (has_text(input, "app")) {
    auto app = plain_text(input, "app");
    if (!app) return std::unexpected(app.error());
    call.args.insert(call.args.end(), {"--app", *app});
  }
  auto keys = plain_text(input, "keys");
  if (!keys) return std::unexpected(keys.error());
  call.args.insert(call.args.end(), {"--", *keys});
  return call;
}

// Each sentence begins with a space because desktop_result appends it straight after a full stop;
// a code without advice adds nothing.
std::string hint(const std::string& code) {
  if (code == "STALE_REF") return " The ref is out of date: call desktop_snapshot again.";
  if (code == "PERMISSIONS" || code == "PERMISSION_DENIED") {
    return " Allow Morvo AI under System Settings > Privacy & Security > Accessibility.";
  }
  if (code == "AMBIGUOUS_TARGET") {
    return " Several windows match: call desktop_snapshot again with a window_id from the details.";
  }
  return {};
}

// Reads a text field without throwing: a null value, a bare string in place of an object, or a
// field of another type gives the fallback.
std::string text_or(const json& object, const char* key, const char* fallback) {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string(fallback);
}

}  // namespace

Result<Invocation> desktop_args(const std::string& tool, const json& input) {
  if (tool == "desktop_status") return plain({"status"});
  if (tool == "desktop_list_apps") return plain({"list-apps"});
  if (tool == "desktop_snapshot") return snapshot(input);
  if (tool == "desktop_click") return on_ref("click", input, nullptr);
  if (tool == "desktop_type") return on_ref("type", input, "text");
  if (tool == "desktop_set_value") return on_ref("set-value", input, "value");
  if (tool == "desktop_press") return press(input);
  if (tool == "desktop_launch") {
    auto app = plain_text(input, "app");
    if (!app) return std::unexpected(app.error());
    return plain({"launch", *app});
  }
  return std::unexpected("unknown desktop tool " + tool);
}

Result<std::string> desktop_result(bool ok, const std::string& text) {
  // The last argument turns exceptions off, so text that is not JSON gives a discarded value; only
  // then does the ok parameter decide the outcome.
  const json answer = json::parse(text, nullptr, false);
  if (answer.is_discarded()) {
    if (ok) return text;
    return std::unexpected(first_characters(text, kErrorCharacters));
  }
  // Once the answer is JSON, its own "ok" flag decides and the parameter is not looked at. {"ok":
  // true} without data gives "done"; JSON without a true flag is a failure even when the parameter
  // is true.
  if (answer.is_object()) {
    const auto flag = answer.find("ok");
    if (flag != answer.end() && flag->is_boolean() && flag->get<bool>()) {
      const auto data = answer.find("data");
      return data == answer.end() ? std::string("done") : data->dump();
    }
  }
  // Stays null when the answer carries no "error", and text_or then supplies both fallbacks.
  json error;
  if (answer.is_object() && answer.contains("error")) error = answer["error"];
  const std::string code = text_or(error, "code", "ERROR");
  // The code STALE_REF with the message "gone" gives "STALE_REF: gone. The ref is out of date:
  // call desktop_snapshot again." With no error at all the text is "ERROR: the command failed."
  std::string message = code + ": " + text_or(error, "message", "the command failed") + "." + hint(code);
  if (error.is_object() && error.contains("details")) message += " " + error["details"].dump();
  return std::unexpected(message);
}

Result<std::string> desktop_call(const std::string& tool, const json& input, const RunSettings& settings) {
  if (!input.is_object()) return std::unexpected(std::string("input must be an object"));
  // A throw on the way is answered where every command's is (dispatch/reply_edge.hpp).
  auto call = desktop_args(tool, input);
  if (!call) return std::unexpected(call.error());
  auto ran = run(kDesktopAgent, call->args, settings);
  if (!ran) return std::unexpected(ran.error());
  return desktop_result(ran->ok, ran->text);
}

}  // namespace morvo::agents
