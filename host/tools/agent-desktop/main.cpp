// agent-desktop: reads and drives other apps' windows through the accessibility bus (AT-SPI), one command per
// run, and prints one JSON answer. The command lines are those the host's desktop tools build.
#include "actions.hpp"
#include "answer.hpp"
#include "apps.hpp"
#include "desktop_state.hpp"
#include "launch.hpp"
#include "snapshot.hpp"

#include <atspi/atspi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace agent_desktop {

namespace {

// A call that hangs in another app must not use up the host's whole time limit.
constexpr int kCallTimeoutMs = 8000;

constexpr const char* kUsage =
    "agent-desktop status | list-apps | snapshot --app APP [-i] [--compact] [--window-id ID] | click REF | "
    "type REF -- TEXT | set-value REF -- VALUE | press [--app APP] -- KEYS | launch APP";

using Args = std::vector<std::string>;

Outcome<json> usage(const std::string& why) { return fail("INVALID_ARGS", why + ". Usage: " + kUsage); }

// The one argument after "--" (the text may itself start with "-" or be empty).
Outcome<std::string> after_dashes(const Args& args, std::size_t from) {
  // For "type REF -- TEXT" from is 2, so exactly four arguments are accepted with "--" at index 2.
  // Text split over several arguments is refused rather than joined.
  if (args.size() != from + 2 || args[from] != "--") return std::unexpected(usage("Expected -- and one text").error());
  return args[from + 1];
}

Outcome<json> snapshot(const Args& args) {
  SnapshotRequest request;
  // Index 0 holds the command itself. Options may come in any order, and a repeated one overrides
  // the earlier value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-i") {
      request.interactive = true;
    } else if (args[i] == "--compact") {
      request.compact = true;
    } else if ((args[i] == "--app" || args[i] == "--window-id") && i + 1 < args.size()) {
      (args[i] == "--app" ? request.app : request.window_id) = args[i + 1];
      // Steps over the value just taken, so it is never read as an option. An --app or --window-id
      // without a value after it ends in the error branch.
      ++i;
    } else {
      return usage("Unknown snapshot argument " + args[i]);
    }
  }
  if (request.app.empty()) return usage("snapshot needs --app");
  return take_snapshot(request);
}

Outcome<json> press_keys(const Args& args) {
  std::size_t next = 1;
  std::string app;
  // With "--app APP" the dashes are expected at index 3, without it at index 1.
  if (args.size() > 2 && args[1] == "--app") {
    app = args[2];
    next = 3;
  }
  auto keys = after_dashes(args, next);
  if (!keys) return std::unexpected(keys.error());
  // The arguments are checked first, so a malformed command is reported as such whatever the state
  // of the desktop.
  const DesktopState state = read_state();
  if (auto refused = input_refusal(state)) return std::unexpected(*refused);
  // Accessibility is required only when an app is named, as its window then has to be found;
  // otherwise the keys go wherever the focus is.
  if (!app.empty()) {
    if (auto refused = accessibility_refusal(state)) return std::unexpected(*refused);
  }
  return press(app, *keys);
}

// Relies on dispatch to let through only click, type and set-value: whatever is neither click nor
// type is treated as set-value at the end.
Outcome<json> on_element(const Args& args) {
  const std::string& verb = args[0];
  if (args.size() < 2) return usage(verb + " needs a ref");
  if (verb == "click") {
    if (args.size() != 2) return usage("click takes one ref");
    return click(args[1]);
  }
  auto text = after_dashes(args, 2);
  if (!text) return std::unexpected(text.error());
  return verb == "type" ? type_text(args[1], *text) : set_value(args[1], *text);
}

Outcome<json> dispatch(const Args& args) {
  if (args.empty()) return usage("No command");
  const std::string& verb = args[0];
  // These three are handled before the shared accessibility check. Status has to report a missing
  // bus instead of failing on it, and launch works from desktop entries without the bus.
  if (verb == "status") return state_json(read_state());
  if (verb == "press") return press_keys(args);
  if (verb == "launch") {
    if (args.size() != 2) return usage("launch takes one app name");
    return launch(args[1]);
  }
  const bool known = verb == "list-apps" || verb == "snapshot" || verb == "click" || verb == "type" ||
                     verb == "set-value";
  // Comes before the desktop is probed, so a mistyped command gives INVALID_ARGS rather than an
  // accessibility failure.
  if (!known) return usage("Unknown command " + verb);
  if (auto refused = accessibility_refusal(read_state())) return std::unexpected(*refused);
  // Only a negative result counts as failure, since atspi_init returns 1 when it was already
  // initialised.
  if (atspi_init() < 0) return fail("ACCESSIBILITY_UNAVAILABLE", "The accessibility bus can't be reached");
  // The second value is the separate allowance for apps that have just started; it is limited too,
  // and both are set before any app is queried.
  atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
  if (verb == "list-apps") return apps_json(running_apps());
  if (verb == "snapshot") return snapshot(args);
  return on_element(args);
}

}  // namespace

}  // namespace agent_desktop

int main(int argc, char** argv) {
  const agent_desktop::Args args(argv + 1, argv + argc);
  const auto outcome = agent_desktop::dispatch(args);
  std::puts(agent_desktop::answer_text(outcome).c_str());
  // The exit status mirrors "ok" in the JSON, which is printed on standard output for failures as
  // well.
  return outcome ? 0 : 1;
}
