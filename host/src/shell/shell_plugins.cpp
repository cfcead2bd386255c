// The shell's own plugins (app, event, window, webview, and the granted ones with nothing to do here).
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvo::shell {

namespace {

Result<json> unsupported(std::string_view plugin, std::string_view command) {
  return std::unexpected("plugin:" + std::string(plugin) + "|" + std::string(command) +
                         " is not supported on this platform");
}

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  Result<json> call(App& app, std::string_view command, const json&) override {
    const auto& context = app.context();
    if (command == "name") return json(context.product_name);
    if (command == "version") return json(context.version);
    if (command == "identifier") return json(context.identifier);
    if (command == "shell_version") return json(context.version);
    if (command == "bundle_type") return json("deb");
    if (command == "supports_multiple_windows") return json(false);
    if (command == "register_listener" || command == "remove_listener") return json(nullptr);
    return unsupported("app", command);
  }
};

// Listening happens inside the page (the internals object); the page can also broadcast an event, which
// travels through the host's queue like any other.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  Result<json> call(App& app, std::string_view command, const json& args) override {
    if (command == "listen" || command == "unlisten") return json(nullptr);
    if (command == "emit" || command == "emit_to") {
      if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
        return std::unexpected("invalid args `event` for command `" + std::string(command) + "`: expected a string");
      }
      app.emit(args["event"].get<std::string>(), args.value("payload", json(nullptr)));
      return json(nullptr);
    }
    return unsupported("event", command);
  }
};

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  std::string page_script(App& app) const override { return app.context().drag_script; }
  Result<json> call(App& app, std::string_view command, const json&) override {
    GtkWidget* widget = app.window();
    if (!widget) return std::unexpected(std::string("the window is gone"));
    GtkWindow* window = GTK_WINDOW(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int scale = gtk_widget_get_scale_factor(widget);
    if (command == "title") return json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    if (command == "get_all_windows") return json::array({app.context().window.label});
    if (command == "is_maximized") return json(gtk_window_is_maximized(window) != FALSE);
    if (command == "is_minimized") return json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (command == "is_fullscreen") return json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (command == "is_focused") return json(gtk_window_is_active(window) != FALSE);
    if (command == "is_visible") return json(gtk_widget_is_visible(widget) != FALSE);
    if (command == "is_decorated") return json(gtk_window_get_decorated(window) != FALSE);
    if (command == "is_resizable") return json(gtk_window_get_resizable(window) != FALSE);
    if (command == "is_closable") return json(gtk_window_get_deletable(window) != FALSE);
    if (command == "is_maximizable" || command == "is_minimizable" || command == "is_enabled") return json(true);
    if (command == "is_always_on_top") return json((state & GDK_WINDOW_STATE_ABOVE) != 0);
    if (command == "scale_factor") return json(static_cast<double>(scale));
    if (command == "inner_size" || command == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(window, &width, &height);
      return json{{"width", width * scale}, {"height", height * scale}};
    }
    if (command == "inner_position" || command == "outer_position") {
      int x = 0, y = 0;
      gtk_window_get_position(window, &x, &y);
      return json{{"x", x * scale}, {"y", y * scale}};
    }
    if (command == "theme") {
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return json(dark ? "dark" : "light");
    }
    if (command == "internal_toggle_maximize") {
      gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
      return json(nullptr);
    }
    if (command == "start_dragging") {
      // Called from the page's mouse-down on the drag strip: move the window with the pointer.
      GdkDisplay* display = gtk_widget_get_display(widget);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
      return json(nullptr);
    }
    return unsupported("window", command);
  }
};

class WebviewPlugin final : public Plugin {
 public:
  std::string name() const override { return "webview"; }
  Result<json> call(App& app, std::string_view command, const json&) override {
    if (command == "get_all_webviews") return json::array({app.context().window.label});
    if (command == "webview_size" && app.view()) {
      GtkAllocation box;
      gtk_widget_get_allocation(GTK_WIDGET(app.view()), &box);
      int scale = gtk_widget_get_scale_factor(GTK_WIDGET(app.view()));
      return json{{"width", box.width * scale}, {"height", box.height * scale}};
    }
    if (command == "webview_position") return json{{"x", 0}, {"y", 0}};
    return unsupported("webview", command);
  }
};

// Granted by default but without a use in this application on this platform.
class UnsupportedPlugin final : public Plugin {
 public:
  explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  Result<json> call(App&, std::string_view command, const json&) override { return unsupported(name_, command); }

 private:
  std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> make_shell_plugins() {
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
