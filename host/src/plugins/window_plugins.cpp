// The window's own plugins (app, event, window, webview, and the granted ones with nothing to do here) as
// command tables; what their commands read of the window and do to it is in shell/window_control.hpp.
#include "plugins/plugin.hpp"
#include "shell/app.hpp"
#include "shell/window_control.hpp"

namespace morvo::shell {

namespace {

// Starts with a space because it is appended straight to a command's name, as webview_size does
// below.
constexpr std::string_view kNotHere = " is not supported on this platform";

// Every row here is a constant: the answers are read from the context while the table is built,
// and later calls neither look at their arguments nor at the app again.
class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  PluginCommands commands(App& app) override {
    const Context& context = app.context();
    // Wraps a fixed answer in a handler. The answer is captured by value, so the handler does not
    // depend on the context or on the temporary it was made from.
    auto value = [](json answer) { return [answer](const json&) { return Result<json>(answer); }; };
    return {name(),
            {answer_now("name", {}, "text", value(context.product_name)),
             answer_now("version", {}, "text", value(context.version)),
             answer_now("identifier", {}, "text", value(context.identifier)),
             answer_now("shell_version", {}, "text", value(context.version)),
             answer_now("bundle_type", {}, "text", value("deb")),
             answer_now("supports_multiple_windows", {}, "false", value(false)),
             answer_now("register_listener", {}, "null", value(nullptr)),
             answer_now("remove_listener", {}, "null", value(nullptr))},
            kNotHere};
  }
};

// Listening happens inside the page (the internals object); the page can also broadcast an event, which
// travels through the host's queue like any other.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  PluginCommands commands(App& app) override {
    // Shared by listen and unlisten, which have nothing to do in the host and answer null whatever
    // they are given.
    auto nothing = [](const json&) { return Result<json>(json(nullptr)); };
    // Makes the handler for one command name, which it needs only for its error text. The name is
    // kept as a view, so it must be text that outlives the table; the two literals below do.
    auto emit = [&app](std::string_view command) {
      return [&app, command](const json& args) -> Result<json> {
        // The order of the tests matters: contains and the const lookup are only meaningful on an
        // object, and the lookup needs the key to exist. With {"event": 5} the last test fails and
        // `emit` answers "invalid args `event` for command `emit`: expected a string".
        if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
          return std::unexpected("invalid args `event` for command `" + std::string(command) + "`: expected a string");
        }
        // A call without a payload sends null. emit_to takes this same path, so it broadcasts just
        // as emit does and reads no other argument.
        app.emit(args["event"].get<std::string>(), args.value("payload", json(nullptr)));
        return json(nullptr);
      };
    };
    return {name(),
            {answer_now("listen", {}, "null", nothing), answer_now("unlisten", {}, "null", nothing),
             answer_now("emit", {"event", "payload"}, "null", emit("emit")),
             answer_now("emit_to", {"event", "payload"}, "null", emit("emit_to"))},
            kNotHere};
  }
};

// Each row is built from a small reader that takes the GtkWidget, wrapped by `on`, which finds the
// window and handles its absence. A new row should go through `on` too, so that its reader can
// count on a window that exists.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  // The other plugins in this group leave page_script at the base class's answer; this one hands
  // over the drag script held in the context.
  std::string page_script(App& app) const override { return app.context().drag_script; }
  PluginCommands commands(App& app) override {
    // Turns a reader into a handler that ignores its arguments. The window is looked up on each
    // call, not when the table is built, because a handler can outlast the window; the caller then
    // gets an error instead of the reader running on null.
    auto on = [&app](std::function<json(GtkWidget*)> read) {
      return [&app, read = std::move(read)](const json&) -> Result<json> {
        GtkWidget* window = app.window();
        if (!window) return std::unexpected(std::string("the window is gone"));
        return read(window);
      };
    };
    // Capturing `on` by reference is enough, since `flag` is used only while this function runs.
    // The handler it returns holds its own copy of `which`.
    auto flag = [&on](WindowFlag which) { return on([which](GtkWidget* w) { return json(window_flag(w, which)); }); };
    // Still goes through `on`, so the answer is true only while there is a window and the error
    // otherwise.
    auto always = [&on] { return on([](GtkWidget*) { return json(true); }); };
    // Serves both inner_size and outer_size, so the page gets the same pair for either.
    auto size = on([](GtkWidget* w) {
      auto [width, height] = window_size(w);
      return json{{"width", width}, {"height", height}};
    });
    // As with the size, inner_position and outer_position share this one reader.
    auto position = on([](GtkWidget* w) {
      auto [x, y] = window_position(w);
      return json{{"x", x}, {"y", y}};
    });
    // A copy, captured by value below, so get_all_windows does not reach back into the context. It
    // answers an array of this single label.
    const std::string label = app.context().window.label;
    return {name(),
            {answer_now("title", {}, "text", on([](GtkWidget* w) { return json(window_title(w)); })),
             answer_now("get_all_windows", {}, "labels", on([label](GtkWidget*) { return json::array({label}); })),
             answer_now("is_maximized", {}, "boolean", flag(WindowFlag::Maximized)),
             answer_now("is_minimized", {}, "boolean", flag(WindowFlag::Minimized)),
             answer_now("is_fullscreen", {}, "boolean", flag(WindowFlag::Fullscreen)),
             answer_now("is_focused", {}, "boolean", flag(WindowFlag::Focused)),
             answer_now("is_visible", {}, "boolean", flag(WindowFlag::Visible)),
             answer_now("is_decorated", {}, "boolean", flag(WindowFlag::Decorated)),
             answer_now("is_resizable", {}, "boolean", flag(WindowFlag::Resizable)),
             answer_now("is_closable", {}, "boolean", flag(WindowFlag::Closable)),
             answer_now("is_maximizable", {}, "true", always()),
             answer_now("is_minimizable", {}, "true", always()),
             answer_now("is_enabled", {}, "true", always()),
             answer_now("is_always_on_top", {}, "boolean", flag(WindowFlag::AlwaysOnTop)),
             answer_now("scale_factor", {}, "number", on([](GtkWidget* w) { return json(static_cast<double>(window_scale(w))); })),
             answer_now("inner_size", {}, "{width, height}", size),
             answer_now("outer_size", {}, "{width, height}", size),
             answer_now("inner_position", {}, "{x, y}", position),
             answer_now("outer_position", {}, "{x, y}", position),
             answer_now("theme", {}, "\"dark\" or \"light\"", on([](GtkWidget*) { return json(window_theme()); })),
             answer_now("internal_toggle_maximize", {}, "null", on([](GtkWidget* w) {
                          // The helper's outcome is not passed on: `on` expects json from its
                          // reader, so actions answer null.
                          toggle_maximize(w);
                          return json(nullptr);
                        })),
             // Called from the page's mouse-down on the drag strip.
             answer_now("start_dragging", {}, "null", on([](GtkWidget* w) {
                          // Runs inside the call that the page's mouse-down makes, and likewise
                          // answers null.
                          start_dragging(w);
                          return json(nullptr);
                        }))},
            kNotHere};
  }
};

// Covers the one web view: its label is fixed when the table is built, its size is read on each
// call, and its position is a constant {0, 0}.
class WebviewPlugin final : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  PluginCommands commands(App& app) override {
    const std::string label = app.context().window.label;
    return {name(),
            {answer_now("get_all_webviews", {}, "labels", [label](const json&) { return Result<json>(json::array({label})); }),
             answer_now("webview_size", {}, "{width, height}",
                        [&app](const json&) -> Result<json> {
                          // The view is looked up on each call and may be absent. The full command
                          // name is spelled out here because kNotHere holds only the end of the
                          // sentence.
                          if (!app.view()) return std::unexpected("plugin:webview|webview_size" + std::string(kNotHere));
                          auto [width, height] = view_size(app.view());
                          return json{{"width", width}, {"height", height}};
                        }),
             answer_now("webview_position", {}, "{x, y}", [](const json&) { return Result<json>(json{{"x", 0}, {"y", 0}}); })},
            kNotHere};
  }
};

// Granted by default but without a use in this application on this platform: no rows.
class UnsupportedPlugin final : public Plugin {
 public:
  // One class stands in for several plugins, so the name is given at construction instead of being
  // fixed in name().
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  // The empty row list leaves only the name and the kNotHere text.
  PluginCommands commands(App&) override { return {name_, {}, kNotHere}; }

 private:
  std::string name_;
};

}  // namespace

// Builds the four plugins that have rows, then one UnsupportedPlugin for each name in the list. A
// name that gains a real command needs a class of its own and must leave the list, or two plugins
// would share the name.
std::vector<std::unique_ptr<Plugin>> make_window_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<EventPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>());
  plugins.push_back(std::make_unique<WebviewPlugin>());
  for (const char* name : {"path", "image", "menu", "tray", "resources"}) {
    plugins.push_back(std::make_unique<UnsupportedPlugin>(name));
  }
  return plugins;
}

}  // namespace morvo::shell
