/*
 * Turns the generated build data into one Context, or into an error text at the first problem. The
 * configuration, the grants, the icon size and the page shell are checked before single settings
 * are read. Library exceptions from those settings are caught here and become error texts too.
 */
#include "dispatch/context.hpp"

namespace morvo {

std::expected<Context, std::string> read_context(const ContextSources& sources) {
  // With exceptions switched off, malformed text gives a discarded value, which is_object()
  // rejects together with valid JSON of another kind.
  json config = json::parse(sources.config, nullptr, false);
  if (!config.is_object()) return std::unexpected(std::string("the configuration is not a JSON object"));
  json capability = json::parse(sources.capabilities, nullptr, false);
  auto acl = Acl::from_json(capability);
  if (!acl) return std::unexpected("capability grants: " + acl.error());
  if (sources.default_icon.size() != 32 * 32 * 4) {
    return std::unexpected(std::string("the default window icon must be 32 x 32 RGBA (4096 bytes)"));
  }
  AssetTable assets(sources.assets);
  if (!assets.find("/index.html")) return std::unexpected(std::string("the embedded page has no /index.html"));

  Context context{.config = config, .acl = std::move(*acl), .assets = assets};
  try {
    context.product_name = config.at("productName").get<std::string>();
    context.version = config.at("version").get<std::string>();
    context.identifier = config.at("identifier").get<std::string>();
    // Only the first window is read; an empty list makes at(0) throw, which the catch below
    // reports.
    const json& w = config.at("app").at("windows").at(0);
    auto& window = context.window;
    window.label = w.at("label").get<std::string>();
    window.url = w.at("url").get<std::string>();
    window.title = w.at("title").get<std::string>();
    window.width = w.at("width").get<int>();
    window.height = w.at("height").get<int>();
    // From here on a missing key takes the default, but a key of the wrong type, null included,
    // still throws.
    window.min_width = w.value("minWidth", 0);
    window.min_height = w.value("minHeight", 0);
    window.resizable = w.value("resizable", true);
    window.maximizable = w.value("maximizable", true);
    window.minimizable = w.value("minimizable", true);
    window.closable = w.value("closable", true);
    window.fullscreen = w.value("fullscreen", false);
    window.maximized = w.value("maximized", false);
    window.focus = w.value("focus", true);
    window.visible = w.value("visible", true);
    window.decorations = w.value("decorations", true);
    context.plugin_config = config.value("plugins", json::object());
  } catch (const json::exception& failure) {
    return std::unexpected(std::string("the configuration is incomplete: ") + failure.what());
  }
  // The icon and the scripts are copied, so these members don't depend on the buffers behind
  // sources.
  context.default_icon.assign(sources.default_icon.begin(), sources.default_icon.end());
  context.internals_script = sources.internals_script;
  context.link_script = sources.link_script;
  context.bridge_script = sources.bridge_script;
  context.drag_script = sources.drag_script;
  return context;
}

}  // namespace morvo
