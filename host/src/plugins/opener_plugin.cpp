// Opening URLs with the system handler (xdg-open here), and the page script that routes link clicks to it.
// The grants decide which addresses get this far ("https://*").
#include "plugins/plugin.hpp"
#include "shell/app.hpp"

#include <glib.h>

#include <cstdio>

namespace morvo::shell {

namespace {

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  std::string page_script(App& app) const override { return app.context().link_script; }
  Result<json> call(App&, std::string_view command, const json& args) override {
    if (command != "open_url") return std::unexpected("plugin:opener|" + std::string(command) + " is not supported");
    if (!args.contains("url") || !args["url"].is_string()) {
      return std::unexpected(std::string("invalid args `url` for command `open_url`: expected a string"));
    }
    std::string url = args["url"].get<std::string>();
    // The address is one argument of its own: no shell, nothing interpreted.
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    GError* error = nullptr;
    GPid pid = 0;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &pid, &error)) {
      std::string text = error ? error->message : "xdg-open could not be started";
      g_clear_error(&error);
      // The page shows its own short text; the console gets the cause (the address stays out of it).
      std::fprintf(stderr, "Morvo AI: no browser could be started to open a link: %s\n", text.c_str());
      return std::unexpected(text);
    }
    g_child_watch_add(pid, [](GPid child, gint status, gpointer) {
      GError* failed = nullptr;
      if (!g_spawn_check_wait_status(status, &failed)) {
        // xdg-open ends with 3 when it finds no way to open the address, 4 when the browser failed.
        std::fprintf(stderr, "Morvo AI: no browser opened a link (is a default browser set for xdg-open?): %s\n",
                     failed->message);
        g_error_free(failed);
      }
      g_spawn_close_pid(child);
    }, nullptr);
    return json(nullptr);
  }
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace morvo::shell
