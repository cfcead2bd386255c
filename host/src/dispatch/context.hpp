#pragma once
// The packaged application context: identity, the window description, icons, plugin configuration,
// capability grants and the embedded page. Built once at start-up from data generated at build time
// (host/config and the built page); nothing changes it afterwards.
#include "dispatch/acl.hpp"
#include "dispatch/assets.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

struct WindowDescription {
  std::string label;
  std::string url;
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, focus = true, visible = true, decorations = true;
};

// What the build step generates, before it is read.
struct ContextSources {
  std::string_view config;        // morvo.conf.json
  std::string_view capabilities;  // capabilities/default.json
  std::span<const unsigned char> default_icon;  // 32 x 32 RGBA
  std::span<const StoredAsset> assets;
  std::string_view internals_script;  // the page's end of the bridge
  std::string_view link_script;       // the opener's link-click script
  std::string_view bridge_script;     // the host's end of the bridge, in a script world of its own
  std::string_view drag_script;       // the window's drag-strip script
};

struct Context {
  json config;
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowDescription window;
  json plugin_config;  // plugin name -> its JSON value
  Acl acl;
  std::vector<unsigned char> default_icon;
  AssetTable assets;
  std::string internals_script;
  std::string link_script;
  std::string bridge_script;
  std::string drag_script;
};

// Fails only on a broken build (unreadable configuration, wrong icon size, no page shell).
std::expected<Context, std::string> read_context(const ContextSources& sources);

}  // namespace morvo
