// The shell's own plugins (app, event, window, webview, and the granted ones with nothing to do here).
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvo::shell {

namespace {

// Starts with a space because it follows a command's name in the message.
constexpr std::string_view kNotHere = " is not supported on this platform";

// Answers with facts fixed at build time or taken from the context. Nothing is read again per
// call.
class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  PluginCommands commands(App& app) override {
    const Context& context = app.context();
    // Wraps a constant as a handler. The answer is captured by copy, so the handlers keep no
    // reference to the context.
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
    auto nothing = [](const json&) { return Result<json>(json(nullptr)); };
    // Makes the handler for both emit commands, which differ only in the name shown in the error.
    // The name is kept as a view, so it has to be a literal or something else that outlives the
    // handler.
    auto emit = [&app](std::string_view command) {
      return [&app, command](const json& args) -> Result<json> {
        // The order matters: looking up a missing key in a const object is undefined, so
        // contains() comes before the lookup, and the type test comes before get().
        if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
          return std::unexpected("invalid args `event` for command `" + std::string(command) + "`: expected a string");
        }
        // A missing payload is sent as null, so an event can be emitted by name alone.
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

// What the window commands read of the window; none is there once the window is gone.
struct WindowState {
  GtkWidget* widget;
  GtkWindow* window;
  // Zero while the widget has no GDK window yet, so the minimized, fullscreen and always-on-top
  // tests then answer false.
  GdkWindowState state;
  // Device pixels per GTK pixel, always a whole number in GTK 3.
  int scale;
};

// Answers window questions from the live GTK window. Every handler is built by the `on` helper,
// which looks the window up at call time, so replies follow the current state and turn into an
// error once the window is gone.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  std::string page_script(App& app) const override { return app.context().drag_script; }
  PluginCommands commands(App& app) override {
    // Turns a reader of WindowState into a command handler. The handler outlives this method, so
    // it owns the reader and refers only to the app, which must live as long as the handlers do.
    auto on = [&app](std::function<json(const WindowState&)> read) {
      return [&app, read = std::move(read)](const json&) -> Result<json> {
        GtkWidget* widget = app.window();
        if (!widget) return std::unexpected(std::string("the window is gone"));
        GdkWindow* gdk = gtk_widget_get_window(widget);
        WindowState at{widget, GTK_WINDOW(widget), gdk ? gdk_window_get_state(gdk) : GdkWindowState(0),
                       gtk_widget_get_scale_factor(widget)};
        return read(at);
      };
    };
    // Shorthand for yes/no questions. It takes a plain function pointer, so the tests passed in
    // cannot capture anything. Capturing `on` by reference is fine here because flag is called
    // only while this method runs; the handler it returns keeps just the pointer. Even the
    // constant answers pass through `on` and fail when there is no window.
    auto flag = [&on](bool (*test)(const WindowState&)) { return on([test](const WindowState& w) { return json(test(w)); }); };
    auto size = on([](const WindowState& w) {
      int width = 0, height = 0;
      gtk_window_get_size(w.window, &width, &height);
      // GTK measures in logical pixels and the page is told physical ones: 800 by 600 at scale 2
      // is reported as 1600 by 1200.
      return json{{"width", width * w.scale}, {"height", height * w.scale}};
    });
    auto position = on([](const WindowState& w) {
      int x = 0, y = 0;
      gtk_window_get_position(w.window, &x, &y);
      // Scaled like the size, so that both are in the same unit.
      return json{{"x", x * w.scale}, {"y", y * w.scale}};
    });
    // Copied so that the handler below can hold it by value after this method returns.
    const std::string label = app.context().window.label;
    return {name(),
            {answer_now("title", {}, "text", on([](const WindowState& w) {
                          const char* title = gtk_window_get_title(w.window);
                          // An untitled window gives a null pointer, which must not reach the JSON
                          // string constructor.
                          return json(title ? title : "");
                        })),
             answer_now("get_all_windows", {}, "labels", on([label](const WindowState&) { return json::array({label}); })),
             answer_now("is_maximized", {}, "boolean", flag([](const WindowState& w) { return gtk_window_is_maximized(w.window) != FALSE; })),
             answer_now("is_minimized", {}, "boolean", flag([](const WindowState& w) { return (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0; })),
             answer_now("is_fullscreen", {}, "boolean", flag([](const WindowState& w) { return (w.state & GDK_WINDOW_STATE_FULLSCREEN) != 0; })),
             answer_now("is_focused", {}, "boolean", flag([](const WindowState& w) { return gtk_window_is_active(w.window) != FALSE; })),
             answer_now("is_visible", {}, "boolean", flag([](const WindowState& w) { return gtk_widget_is_visible(w.widget) != FALSE; })),
             answer_now("is_decorated", {}, "boolean", flag([](const WindowState& w) { return gtk_window_get_decorated(w.window) != FALSE; })),
             answer_now("is_resizable", {}, "boolean", flag([](const WindowState& w) { return gtk_window_get_resizable(w.window) != FALSE; })),
             answer_now("is_closable", {}, "boolean", flag([](const WindowState& w) { return gtk_window_get_deletable(w.window) != FALSE; })),
             answer_now("is_maximizable", {}, "true", flag([](const WindowState&) { return true; })),
             answer_now("is_minimizable", {}, "true", flag([](const WindowState&) { return true; })),
             answer_now("is_enabled", {}, "true", flag([](const WindowState&) { return true; })),
             answer_now("is_always_on_top", {}, "boolean", flag([](const WindowState& w) { return (w.state & GDK_WINDOW_STATE_ABOVE) != 0; })),
             answer_now("scale_factor", {}, "number", on([](const WindowState& w) { return json(static_cast<double>(w.scale)); })),
             answer_now("inner_size", {}, "{width, height}", size),
             answer_now("outer_size", {}, "{width, height}", size),
             answer_now("inner_position", {}, "{x, y}", position),
             answer_now("outer_position", {}, "{x, y}", position),
             answer_now("theme", {}, "\"dark\" or \"light\"", on([](const WindowState&) {
                          // Reports the application's dark-theme preference in the GTK settings.
                          // g_object_get writes a gboolean through the pointer, so the variable
                          // must have that type and not bool.
                          gboolean dark = FALSE;
                          g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
                          return json(dark ? "dark" : "light");
                        })),
             answer_now("internal_toggle_maximize", {}, "null", on([](const WindowState& w) {
                          // Both calls only ask the window manager, so the null answer can arrive
                          // before the window has changed size.
                          gtk_window_is_maximized(w.window) ? gtk_window_unmaximize(w.window) : gtk_window_maximize(w.window);
                          return json(nullptr);
                        })),
             // Called from the page's mouse-down on the drag strip: move the window with the pointer.
             answer_now("start_dragging", {}, "null", on([](const WindowState& w) {
                          // The page's mouse event does not carry a GDK event here, so the drag is
                          // rebuilt from the pointer's present position in root coordinates, with
                          // button 1 as the one held down.
                          GdkDisplay* display = gtk_widget_get_display(w.widget);
                          GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
                          int x = 0, y = 0;
                          gdk_device_get_position(pointer, nullptr, &x, &y);
                          gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
                          return json(nullptr);
                        }))},
            kNotHere};
  }
};

class WebviewPlugin final : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  PluginCommands commands(App& app) override {
    // Held by value in the handler. Unlike the window list, this answer does not depend on a live
    // window.
    const std::string label = app.context().window.label;
    return {name(),
            {answer_now("get_all_webviews", {}, "labels", [label](const json&) { return Result<json>(json::array({label})); }),
             answer_now("webview_size", {}, "{width, height}",
                        [&app](const json&) -> Result<json> {
                          // The view is looked up on each call, since it may be missing at that
                          // moment. The error then reads "plugin:webview|webview_size is not
                          // supported on this platform".
                          if (!app.view()) return std::unexpected("plugin:webview|webview_size" + std::string(kNotHere));
                          GtkAllocation box;
                          gtk_widget_get_allocation(GTK_WIDGET(app.view()), &box);
                          // The allocation is in logical pixels, so it is scaled like the window
                          // sizes: 500 wide at scale 2 becomes 1000.
                          int scale = gtk_widget_get_scale_factor(GTK_WIDGET(app.view()));
                          return json{{"width", box.width * scale}, {"height", box.height * scale}};
                        }),
             answer_now("webview_position", {}, "{x, y}", [](const json&) { return Result<json>(json{{"x", 0}, {"y", 0}}); })},
            kNotHere};
  }
};

// Granted by default but without a use in this application on this platform: no rows.
class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  // The empty command list is deliberate: the plugin is present by name and carries only the
  // refusal text.
  PluginCommands commands(App&) override { return {name_, {}, kNotHere}; }

 private:
  std::string name_;
};

}  // namespace

// Builds a fresh set of plugins and hands their ownership to the caller. The plugins keep no App
// themselves; they receive it with each call.
std::vector<std::unique_ptr<Plugin>> make_shell_plugins() {
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<AppPlugin>());
  plugins.push_back(std::make_unique<EventPlugin>());
  plugins.push_back(std::make_unique<WindowPlugin>());
  plugins.push_back(std::make_unique<WebviewPlugin>());
  // To give one of these names real commands, take it out of this list and add its own class
  // above, or the name would be registered twice.
  for (const char* name : {"path", "image", "menu", "tray", "resources"}) {
    plugins.push_back(std::make_unique<UnsupportedPlugin>(name));
  }
  return plugins;
}

}  // namespace morvo::shell
