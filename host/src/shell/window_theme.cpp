#include "shell/window_theme.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>

namespace morvo::shell {

namespace {

constexpr const char* kToneFile = "window-theme";
constexpr const char* kToneWorld = "morvo-theme";

// The page marks its root with "dark" or "light": that class is what it shows. The user's choice, kept
// under "theme" in local storage ("system" when absent), tells whether that follows the desktop.
constexpr const char* kToneScript = R"JS((() => {
  const root = document.documentElement;
  if (!root) return;
  let last = "";
  const report = () => {
    const tone = root.classList.contains("dark") ? "dark" : root.classList.contains("light") ? "light" : "";
    let chosen = "system";
    try { chosen = localStorage.getItem("theme") || "system"; } catch {}
    const message = tone + " " + (chosen === "system" ? "system" : "chosen");
    if (!tone || message === last) return;
    last = message;
    window.webkit.messageHandlers.morvoTone.postMessage(message);
  };
  new MutationObserver(report).observe(root, { attributes: true, attributeFilter: ["class"] });
  // Choosing "system" while the desktop looks like the current choice changes no class, and this world
  // sees no storage event of its own page: the choice is read again now and then.
  setInterval(report, 500);
  report();
})();)JS";

std::optional<Tone> parse_tone(std::string_view text) {
  if (auto space = text.find(' '); space != std::string_view::npos) text = text.substr(0, space);
  if (text == "dark") return Tone::Dark;
  if (text == "light") return Tone::Light;
  return std::nullopt;
}

bool ends_dark(std::string_view name) {
  for (std::string_view suffix : {"-dark", ":dark"}) {
    if (name.size() >= suffix.size() &&
        g_ascii_strcasecmp(std::string(name.substr(name.size() - suffix.size())).c_str(), std::string(suffix).c_str()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<Tone> remembered_tone(const std::filesystem::path& data_dir) {
  std::ifstream in(data_dir / kToneFile);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  return parse_tone(text);
}

void remember_tone(const std::filesystem::path& data_dir, Tone tone) {
  // Best effort: without the file the next start falls back to the desktop's preference.
  std::error_code error;
  std::filesystem::create_directories(data_dir, error);
  std::ofstream(data_dir / kToneFile, std::ios::trunc) << (tone == Tone::Dark ? "dark" : "light") << "\n";
}

Tone desktop_tone() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Tone::Light;
  // The application's own dark preference is set below to follow the page; the desktop's is the value it
  // had before that, taken once.
  static const bool desktop_prefers_dark = [settings] {
    gboolean prefer_dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, nullptr);
    return prefer_dark != FALSE;
  }();
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  const bool dark = desktop_prefers_dark || (theme && ends_dark(theme));
  g_free(theme);
  return dark ? Tone::Dark : Tone::Light;
}

void follow_in_host_widgets(Tone tone, bool follows_desktop) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Menus, dialogs and the window buttons take the page's tone. A page that follows the desktop gets the
  // desktop's own preference back, since the web view's colour-scheme query reads this same setting.
  const Tone wanted = follows_desktop ? desktop_tone() : tone;
  g_object_set(settings, "gtk-application-prefer-dark-theme", wanted == Tone::Dark, nullptr);
}

void paint_window(GtkWidget* window, WebKitWebView* view, Tone tone) {
  // The page's own backgrounds: white behind the light sidebar, the dark theme's background colour.
  const bool dark = tone == Tone::Dark;
  GdkRGBA colour = dark ? GdkRGBA{18 / 255.0, 22 / 255.0, 19 / 255.0, 1} : GdkRGBA{1, 1, 1, 1};
  webkit_web_view_set_background_color(view, &colour);
  if (!window) return;
  // One provider per window, replaced in place when the tone changes.
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), "morvo-tone-css"));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window), "morvo-tone-css", provider, g_object_unref);
  }
  gtk_css_provider_load_from_data(provider, dark ? "window { background-color: rgb(18, 22, 19); }"
                                                 : "window { background-color: #ffffff; }",
                                  -1, nullptr);
}

void watch_page_tone(WebKitUserContentManager* content, const std::string& pattern, std::function<void(Tone)> changed) {
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new_for_world(kToneScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, kToneWorld,
                                                              allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Until the page has put its theme on the root, its body would paint the light grey it has outside the
  // desktop shell; the window's background, already in the expected tone, shows through instead.
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
      "html:not(.light):not(.dark) body { background-color: transparent !important; }",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
  auto* owned = new std::function<void(Tone)>(std::move(changed));
  g_signal_connect_data(content, "script-message-received::morvoTone",
                        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                          JSCValue* value = webkit_javascript_result_get_js_value(result);
                          if (!jsc_value_is_string(value)) return;
                          gchar* text = jsc_value_to_string(value);
                          auto tone = parse_tone(text);
                          const bool follows_desktop = std::string_view(text).ends_with(" system");
                          g_free(text);
                          if (!tone) return;
                          follow_in_host_widgets(*tone, follows_desktop);
                          (*static_cast<std::function<void(Tone)>*>(data))(*tone);
                        }),
                        owned, +[](gpointer data, GClosure*) { delete static_cast<std::function<void(Tone)>*>(data); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_in_world(content, "morvoTone", kToneWorld);
}

}  // namespace morvo::shell
