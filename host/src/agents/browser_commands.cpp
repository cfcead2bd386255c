/*
 * Turns a browser tool's name and JSON input into a command line for the browser agent, runs it
 * and shapes the outcome into a result. browser_call drives the path: browser_args picks the verb
 * and checks its fields, run starts the program, and browser_result reads what came back. Input
 * that fails a check is refused before a program is started. The command lines are built through
 * in_session, so the calls all name the same session.
 */
#include "agents/agent_commands.hpp"

#include "agents/agent_inputs.hpp"
#include "agents/agent_text.hpp"


namespace morvo::agents {

namespace {

// Puts the session option ahead of the verb: {"get", "url"} becomes --session, the session's name,
// get, url. The input is left unset here; fill sets it afterwards.
Invocation in_session(std::vector<std::string> args) {
  args.insert(args.begin(), {"--session", std::string(kBrowserSession)});
  return Invocation{std::move(args), std::nullopt};
}

// The browser agent reads its options anywhere on the command line, takes "--" as text, and so would read
// a text like "--help" as an option: the fill travels as data on its input instead, in its batch form.
Result<Invocation> fill(const json& input) {
  auto ref = element_ref(input);
  if (!ref) return std::unexpected(ref.error());
  auto text = free_text(input, "text");
  if (!text) return std::unexpected(text.error());
  Invocation call = in_session({"batch", "--bail"});
  // For the text --help this gives [["fill", ref, "--help"]]. The JSON quoting keeps quotes and
  // line breaks in the text inside that one string.
  call.input = json::array({json::array({"fill", *ref, *text})}).dump();
  return call;
}

Result<Invocation> get(const json& input) {
  const auto found = input.find("what");
  // A missing, non-text or blank value becomes the empty string and gets one refusal; " url " is
  // trimmed and accepted.
  const std::string what = found != input.end() && found->is_string() ? trim(found->get<std::string>()) : "";
  if (what.empty()) return std::unexpected(std::string("what is required"));
  if (what == "url" || what == "title") return in_session({"get", what});
  if (what != "text") return std::unexpected(std::string("what must be url, title or text"));
  // Only text needs an element; a ref sent along with url or title is ignored.
  auto ref = element_ref(input);
  if (!ref) return std::unexpected(ref.error());
  return in_session({"get", "text", *ref});
}

}  // namespace

Result<Invocation> browser_args(const std::string& tool, const json& input) {
  if (tool == "browser_open") {
    auto url = web_address(input);
    if (!url) return std::unexpected(url.error());
    return in_session({"open", *url});
  }
  if (tool == "browser_snapshot") return in_session({"snapshot", "-i"});
  if (tool == "browser_click") {
    auto ref = element_ref(input);
    if (!ref) return std::unexpected(ref.error());
    return in_session({"click", *ref});
  }
  if (tool == "browser_fill") return fill(input);
  if (tool == "browser_press") {
    auto key = plain_text(input, "key");
    if (!key) return std::unexpected(key.error());
    return in_session({"press", *key});
  }
  if (tool == "browser_get") return get(input);
  if (tool == "browser_close") return in_session({"close"});
  return std::unexpected("unknown browser tool " + tool);
}

// Only failure texts are cut to kErrorCharacters; a success is passed on whole, and an empty one
// becomes "done" so that the caller does not get a blank answer.
Result<std::string> browser_result(const RunText& ran) {
  if (!ran.ok) return std::unexpected(first_characters(ran.text, kErrorCharacters));
  return ran.text.empty() ? std::string("done") : ran.text;
}

Result<std::string> browser_call(const std::string& tool, const json& input, const RunSettings& settings) {
  if (!input.is_object()) return std::unexpected(std::string("input must be an object"));
  // A throw on the way is answered where every command's is (dispatch/reply_edge.hpp).
  auto call = browser_args(tool, input);
  if (!call) return std::unexpected(call.error());
  // The caller's settings are const, so the input is set on a copy. For tools other than
  // browser_fill it is empty and replaces whatever input the settings held.
  RunSettings with_input = settings;
  with_input.input = call->input;
  auto ran = run(kBrowserAgent, call->args, with_input);
  if (!ran) return std::unexpected(ran.error());
  return browser_result(*ran);
}

}  // namespace morvo::agents
