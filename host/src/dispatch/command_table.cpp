/*
 * Binds the page's command names to the functions that carry them out. Each row lists its
 * arguments in order and its lambda picks the values up by the same positions, so the list and the
 * indexes must change together. The lambda turns the function's outcome into JSON, mostly through
 * to_reply, and failures pass on as plain texts. Every row that uses the sidecars runs on the main
 * thread.
 */
#include "dispatch/command_table.hpp"

namespace morvo {

namespace {

// Success values as the page receives them: nothing becomes null, a pair a two-element array.
template <class T>
Result<json> to_reply(Result<T> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if constexpr (std::is_same_v<T, Unit>) {
    return json(nullptr);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // The first * opens the Result, the second the optional: no value answers null, while an empty
    // text stays "".
    return *outcome ? json(**outcome) : json(nullptr);
  } else {
    // Parentheses, not braces: json{x} could wrap a value that is already json, such as the one
    // from agent_cli_status, in a one-element array.
    return json(std::move(*outcome));
  }
}

// The index isn't range-checked, and std::get throws std::bad_variant_access when the slot holds
// another type than T.
template <class T>
T& arg(std::vector<ArgValue>& args, std::size_t index) {
  return std::get<T>(args[index]);
}

// Serves Text and Name alike, since both are read back as std::string.
std::string& text(std::vector<ArgValue>& args, std::size_t index) { return arg<std::string>(args, index); }

constexpr auto Text = ArgType::Text;
constexpr auto Name = ArgType::Name;
constexpr auto Any = ArgType::Json;

}  // namespace

// Built on the first call and kept until the program ends, so Dispatcher and its queued jobs can
// hold spans and pointers into it.
const std::vector<CommandSpec>& command_table() {
  using A = std::vector<ArgValue>;
  using I = Injection;
  static const std::vector<CommandSpec> table = {
      {"open_url", {{"url", Text}}, Injected::None, Runs::Main, "null",
       [](A& a, I&) { return to_reply(open_url(text(a, 0))); }},
      {"secret_get", {{"name", Name}}, Injected::None, Runs::Background, "text or null",
       [](A& a, I&) { return to_reply(secret_get(text(a, 0))); }},
      {"secret_set", {{"name", Name}, {"value", Text}}, Injected::None, Runs::Background, "null",
       [](A& a, I&) { return to_reply(secret_set(text(a, 0), text(a, 1))); }},
      {"native_call", {{"tool", Text}, {"input", Any}}, Injected::None, Runs::Background, "text",
       [](A& a, I&) { return to_reply(native_call(text(a, 0), arg<json>(a, 1))); }},
      {"agent_cli_status", {}, Injected::None, Runs::Background, "AgentCliStatus",
       [](A&, I&) { return to_reply(agent_cli_status()); }},
      {"agent_browser_call", {{"tool", Text}, {"input", Any}}, Injected::None, Runs::Background, "text",
       [](A& a, I&) { return to_reply(agent_browser_call(text(a, 0), arg<json>(a, 1))); }},
      {"agent_desktop_call", {{"tool", Text}, {"input", Any}}, Injected::None, Runs::Background, "text",
       [](A& a, I&) { return to_reply(agent_desktop_call(text(a, 0), arg<json>(a, 1))); }},
      {"speech_start", {{"session", Text}, {"voice", Text}, {"events", ArgType::Channel}}, Injected::App,
       Runs::Main, "null",
       [](A& a, I& i) {
         // The shared_ptr is passed by value, so speech_start gets its own share and the channel
         // can outlive the argument list.
         return to_reply(speech_start(i.app, text(a, 0), text(a, 1), arg<std::shared_ptr<Channel>>(a, 2)));
       }},
      {"speech_control", {{"session", Text}, {"action", Text}, {"text", Text}}, Injected::App, Runs::Main, "null",
       [](A& a, I& i) { return to_reply(speech_control(i.app, text(a, 0), text(a, 1), text(a, 2))); }},
      {"default_dirs", {}, Injected::App, Runs::Main, "ModelDirs (two texts)",
       [](A&, I& i) {
         // default_dirs returns a bare pair instead of a Result, so to_reply doesn't fit; the
         // models folder comes first in the array.
         auto [models, runtime] = default_dirs(i.app);
         return Result<json>(json::array({models, runtime}));
       }},
      {"stop_sidecar", {{"name", Name}}, Injected::Sidecars, Runs::Main, "null",
       [](A& a, I& i) { return to_reply(stop_sidecar(i.sidecars, text(a, 0))); }},
      {"sidecar_ended", {{"name", Name}}, Injected::Sidecars, Runs::Main, "text or null",
       [](A& a, I& i) {
         auto ended = sidecar_ended(i.sidecars, text(a, 0));
         if (!ended) return Result<json>(std::unexpected(ended.error()));
         return Result<json>(*ended ? json(**ended) : json(nullptr));
       }},
      {"start_sidecar", {{"name", Name}, {"binary", Name}, {"args", ArgType::NameList}}, Injected::Sidecars,
       Runs::Main, "process id",
       [](A& a, I& i) {
         return to_reply(start_sidecar(i.sidecars, text(a, 0), text(a, 1), arg<std::vector<std::string>>(a, 2)));
       }},
      {"system_memory_gb", {}, Injected::None, Runs::Main, "u64",
       [](A&, I&) { return Result<json>(json(system_memory_gb())); }},
      // dir and the file names stay plain texts: every problem with them, a NUL included, answers false.
      {"model_files_present", {{"dir", Text}, {"files", ArgType::FileChecks}}, Injected::App, Runs::Main,
       "array of booleans",
       [](A& a, I& i) {
         // Starting from an array rather than a default json makes an empty result answer [] and
         // not null.
         json out = json::array();
         for (bool present : model_files_present(i.app, text(a, 0), arg<std::vector<FileCheck>>(a, 1))) {
           out.push_back(present);
         }
         return Result<json>(std::move(out));
       }},
      {"model_files_remove", {{"dir", Text}, {"files", ArgType::NameList}}, Injected::App, Runs::Background, "null",
       [](A& a, I& i) { return to_reply(model_files_remove(i.app, text(a, 0), arg<std::vector<std::string>>(a, 1))); }},
      {"model_download_file",
       {{"id", Text}, {"url", Text}, {"dir", Name}, {"filename", Name}, {"bytes", ArgType::U64}, {"sha256", Text}},
       Injected::App, Runs::Background, "null",
       [](A& a, I& i) {
         // Five of the six values are strings, so swapping two of their indexes would still
         // compile and run; only bytes, at 4, has a type of its own.
         return to_reply(model_download_file(i.app, text(a, 0), text(a, 1), text(a, 2), text(a, 3),
                                             arg<std::uint64_t>(a, 4), text(a, 5)));
       }},
      {"model_download_cancel", {{"id", Text}}, Injected::None, Runs::Main, "null",
       [](A& a, I&) {
         // Running on the main thread, a cancel needn't wait for a free worker while
         // model_download_file occupies one.
         model_download_cancel(text(a, 0));
         return Result<json>(json(nullptr));
       }},
      {"pdf_text", {{"base64", Text}}, Injected::None, Runs::Background, "text",
       [](A& a, I&) { return to_reply(pdf_text(text(a, 0))); }},
  };
  return table;
}

}  // namespace morvo
