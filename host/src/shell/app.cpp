#include "shell/app.hpp"
#include "shell/frame_policy.hpp"
#include "shell/page_downloads.hpp"
#include "shell/render_mode.hpp"
#include "shell/saved_notice.hpp"
#include "shell/script_messages.hpp"
#include "shell/web_process_watchdog.hpp"
#include "shell/window_buttons.hpp"
#include "shell/window_theme.hpp"
#if MORVO_TEST_HOOKS
#include "shell/testing/test_frames.hpp"
#endif

#include "update/install.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>

namespace morvo::shell {

namespace {

std::string random_token() {
  unsigned char bytes[24];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<App*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  std::string path = parsed ? g_uri_get_path(parsed) : "/";
  if (parsed) g_uri_unref(parsed);
  const StoredAsset* asset = host == "localhost" ? app->context().assets.resolve(path) : nullptr;
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto bytes = brotli_decompress(asset->brotli, asset->size);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "%s", bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* owned = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(body));
  std::string type(content_type_for(asset->path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  if (takes_frame_policy(type)) {
    soup_message_headers_append(headers, std::string(kFramePolicyHeader).c_str(), std::string(kFramePolicy).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer app) {
  return static_cast<App*>(app)->handle_bridge_message(value, reply);
}

gboolean on_stray_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer app) {
  return static_cast<App*>(app)->handle_stray_message(value, reply);
}

#if MORVO_TEST_HOOKS
gboolean on_test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer app) {
  return static_cast<App*>(app)->handle_test_message(value, reply);
}
#endif

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer app) {
  return static_cast<App*>(app)->handle_permission(request);
}

}  // namespace

App::App(AppParts parts, Context context, TestOptions test)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      test_(std::move(test)),
      outbox_([this] {
        std::lock_guard lock(drain_mutex_);
        if (drain_scheduled_) return;
        drain_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean {
          static_cast<App*>(self)->drain();
          return G_SOURCE_REMOVE;
        }, this, nullptr);
      }),
      host_(std::make_unique<QueuedHostApp>(outbox_, default_app_data_dir(context_.identifier), executable_dir())),
      token_(random_token()),
      file_chooser_(std::make_unique<FileChooser>(
          test_.chooser.empty() ? std::nullopt : read_chooser_answers(test_.chooser),
          [](const json& value) { test_line("CHOOSER", value); })) {
  // Delayed main-thread work (the speech class's timers) runs from a GLib timeout.
  host_->set_timer([](std::chrono::milliseconds delay, MainTask task) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), [](gpointer data) -> gboolean {
      (*static_cast<MainTask*>(data))();
      return G_SOURCE_REMOVE;
    }, new MainTask(std::move(task)), [](gpointer data) { delete static_cast<MainTask*>(data); });
  });
#ifdef MORVO_DEV_SERVER_URL
  page_origin_ = MORVO_DEV_SERVER_URL;
#else
  page_origin_ = std::string(kOrigin) + "/";
#endif
}

App::~App() = default;

void App::listen(const std::string& event, std::function<void(const json&)> listener) {
  native_listeners_[event].push_back(std::move(listener));
}

void App::on_open_urls(std::function<void(const std::vector<std::string>&)> handler) {
  open_handlers_.push_back(std::move(handler));
}

bool App::showing_embedded_page() const {
  if (!view_) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  return uri && std::string_view(uri).starts_with(page_origin_);
}

int App::run(int argc, char** argv) {
  argv_.assign(argv, argv + argc);
  // The desktop agent refuses to act on this process and everything it starts (its windows, the web
  // process that holds the page's accessible objects); it learns which process that is from here.
  ::setenv("MORVO_HOST_PID", std::to_string(::getpid()).c_str(), 1);
  limit_local_server_to_page(page_origin_);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running Morvo AI: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
    return 101;
  }
  const bool test_run = !test_.script.empty() || test_.permission_answer.has_value();
  auto flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN |
                                 (test_run && !test_.single_instance ? G_APPLICATION_NON_UNIQUE : 0));
  gtk_app_ = gtk_application_new(context_.identifier.c_str(), flags);
  g_signal_connect_swapped(gtk_app_, "activate", G_CALLBACK(+[](App* app) { app->activate(); }), this);
  g_signal_connect(gtk_app_, "open",
                   G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     std::vector<std::string> urls;
                     for (gint i = 0; i < count; ++i) {
                       char* uri = g_file_get_uri(files[i]);
                       urls.emplace_back(uri);
                       g_free(uri);
                     }
                     static_cast<App*>(self)->open(urls);
                   }),
                   this);
  for (auto& plugin : parts_.plugins) plugin->setup(*this);

  // GApplication sees the program and the addresses it is asked to open, not our test switches.
  std::vector<char*> gargs{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::string_view(argv[i]).starts_with("--test-")) gargs.push_back(argv[i]);
  }
  gargs.push_back(nullptr);
  int status = g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(gargs.size()) - 1, gargs.data());
  g_object_unref(gtk_app_);
  gtk_app_ = nullptr;
  if (relaunch_) {
    std::fflush(nullptr);
    std::string self = (executable_dir() / std::filesystem::path(argv_[0]).filename()).string();
    std::vector<char*> args{self.data()};
    for (std::size_t i = 1; i < argv_.size(); ++i) args.push_back(argv_[i].data());
    args.push_back(nullptr);
    // An installed copy comes back as whichever version `current` names (a new one after an update); when
    // that can't start, this version starts again, still in place beside it.
    if (auto installed = update::current_program(update::running_program())) {
      std::string program = installed->string();
      args[0] = program.data();
      execv(program.c_str(), args.data());
      std::fprintf(stderr, "Morvo AI: the new version could not start (%s); starting this one again\n", std::strerror(errno));
      args[0] = self.data();
    }
    execv(self.c_str(), args.data());
    std::fprintf(stderr, "error while running Morvo AI: restart failed: %s\n", std::strerror(errno));
    return 101;
  }
  if (status != 0) {
    std::fprintf(stderr, "error while running Morvo AI: the application ended with status %d\n", status);
    return 101;
  }
  return 0;
}

void App::activate() {
  if (window_) {
    if (!closes_.back()->closing()) gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  create_window();
  if (parts_.setup) parts_.setup(*this);
}

void App::open(const std::vector<std::string>& urls) {
  // A link opened at start creates the window; a later one leaves it where it is, since only the sign-in
  // link's handler brings the window forward.
  if (!window_) activate();
  for (auto& handler : open_handlers_) handler(urls);
}

void App::create_window() {
  const auto& description = context_.window;
  auto data_dir = host_->app_data_dir();
  auto web_data = (data_dir / "webview").string();
  auto cache_dir = (data_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_web_extensions_directory(web_context, (executable_dir() / kPageProcessFolder).c_str());
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  watch_page_downloads(
      web_context, [this] { return showing_embedded_page(); }, page_origin_,
      [this](const std::string& name, std::function<void(std::optional<std::string>)> answer) {
        if (!view_) return answer(std::nullopt);
        file_chooser_->ask_save(view_, name, std::move(answer));
      },
      [this](const std::string& path) {
        if (saved_notice_) saved_notice_->show(path);
        if (!test_.script.empty()) test_line("SAVED", path);
      });

  // Our scripts reach only our own page, and only its top frame: frames inside it (model-written widgets)
  // and pages elsewhere never see the internals object.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string pattern = page_origin_ + "*";
  const char* allow[] = {pattern.c_str(), nullptr};
  auto add_script = [&](const std::string& source, WebKitUserScriptInjectionTime when, bool ours_only = true,
                        const char* world = nullptr) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, world,
                                                 allow, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when,
                                       ours_only ? allow : nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  // Who called is decided by where the call can come from, since the message signals of this WebKitGTK
  // carry no frame: a script message names neither its frame nor its origin, the view's address names
  // only the top document, and a request to a scheme of ours carries an Origin but not whether the frame
  // is the top one. So the host's message handler exists only in a script world of its own, and the only
  // script of that world (bridge.js) is injected into the top frame of our own page alone. Frames inside
  // the page and pages elsewhere live in other worlds, where the handler does not exist; the token in
  // every message stays as a second check. Deliveries run in the same world and name their document.
  add_script(replace_all(context_.bridge_script, "__MORVO_TOKEN__", token_), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
             true, kBridgeWorld);
  add_script(context_.internals_script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  for (auto& plugin : parts_.plugins) {
    std::string script = plugin->page_script(*this);
    if (!script.empty()) add_script(script, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
  }
  watch_page_tone(content, pattern, [this, data_dir, last = remembered_tone(data_dir)](Tone tone) mutable {
    if (window_ && view_) paint_window(window_, view_, tone);
    if (last == tone) return;
    last = tone;
    remember_tone(data_dir, tone);
  });
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvoBridge", kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::morvoBridge", G_CALLBACK(on_bridge_message), this);
  // The handler every frame of the page's own world sees: whatever arrives there did not come through our
  // bridge, and is refused like an ungranted command.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::morvo", G_CALLBACK(on_stray_message), this);
#if MORVO_TEST_HOOKS
  if (!test_.script.empty()) {
    gchar* source = nullptr;
    if (!g_file_get_contents(test_.script.c_str(), &source, nullptr, nullptr)) {
      std::fprintf(stderr, "cannot read test script %s\n", test_.script.c_str());
    } else {
      // Test scripts also run on pages that are not ours, so tests can see what such a page is allowed.
      add_script(source, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, false);
      g_free(source);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvoTest", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::morvoTest", G_CALLBACK(on_test_message), this);
  }
#endif

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  choose_render_mode(settings);
  // Script clipboard access would reach every frame, widgets included; the page copies under the user's click.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // Test runs have no real devices; mock ones let the permission path run as it would.
  if (test_.permission_answer || !test_.script.empty()) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(web_context);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  file_chooser_->attach(view_);
  conventions_ = {[this] { quit(); }, [this] { if (window_) gtk_window_close(GTK_WINDOW(window_)); }, !test_.script.empty()};
  apply_desktop_conventions(view_, &conventions_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<App*>(self)->load_changed(event);
                   }),
                   this);

  // Of the window description's macOS options, the overlay title bar with hidden title text has a GTK form
  // (window_buttons.hpp); "sidebar" vibrancy, the traffic-light position and window transparency have
  // none, and the window stays opaque.
  window_ = gtk_application_window_new(gtk_app_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, description.title.c_str());
  gtk_window_set_default_size(window, description.width, description.height);
  GdkGeometry hints{};
  hints.min_width = description.min_width;
  hints.min_height = description.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, description.resizable);
  gtk_window_set_deletable(window, description.closable);
  gtk_window_set_decorated(window, description.decorations);
  gtk_window_set_accept_focus(window, description.focus);
  GBytes* icon_bytes = g_bytes_new(context_.default_icon.data(), context_.default_icon.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(icon_bytes, GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4);
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  g_bytes_unref(icon_bytes);
  // Before the first load, so the first frames are already in the page's colours.
  paint_window(window_, view_, remembered_tone(data_dir).value_or(desktop_tone()));
  // The overlay holds what the host shows over the page: the notice of a saved file, the offer to reload.
  GtkWidget* overlay = gtk_overlay_new();
  // The smallest size holds for the page itself: the window's hints would count the frame GTK draws around
  // a window without a system title bar.
  gtk_widget_set_size_request(overlay, description.min_width, description.min_height);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  saved_notice_ = std::make_unique<SavedNotice>(GTK_OVERLAY(overlay));
  WatchdogTiming watchdog;
  watchdog.ping = !test_.watchdog_no_ping;
  watch_web_process(view_, GTK_OVERLAY(overlay), watchdog);
  if (description.decorations) {
    put_window_buttons(window_, GTK_OVERLAY(overlay), view_, [this] { return showing_embedded_page(); });
  }
#if MORVO_TEST_HOOKS
  if (test_.frames) watch_first_frames(window_, view_);
#endif
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](App* app) { app->window_destroyed(); }), this);
  // A close lets the page say goodbye first (see WindowClose); the page never stops it.
  closes_.push_back(std::make_unique<WindowClose>(window_, view_, [this] { close_now(); }));
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<App*>(self)->request_close();
                     return TRUE;
                   }),
                   this);
  if (description.maximized) gtk_window_maximize(window);
  if (description.fullscreen) gtk_window_fullscreen(window);

  std::string start = page_origin_ + description.url;  // the embedded page, or the development server's
  webkit_web_view_load_uri(view_, start.c_str());
  if (description.visible) gtk_widget_show_all(window_);
}

void App::request_close() {
  if (!view_ || closes_.empty()) return close_now();
  closes_.back()->request();
}

void App::close_now() {
  if (close_guard_ && !guard_passed_) {
    if (guarding_) return;
    guarding_ = true;
    close_guard_([this] {
      guarding_ = false;
      guard_passed_ = true;
      close_now();
    });
    return;
  }
  if (window_) gtk_widget_destroy(window_);
  else if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_));
}

void App::window_destroyed() {
  saved_notice_.reset();
  if (!closes_.empty()) closes_.back()->forget();
  if (parts_.window_event) parts_.window_event(*this, WindowEvent::Destroyed);
  window_ = nullptr;
  view_ = nullptr;
}

void App::quit() { request_close(); }

std::expected<void, std::string> App::relaunch() {
  // The new process starts once this one has let go of the window and its single-instance name (see run).
  relaunch_ = true;
  quit();
  return {};
}

}  // namespace morvo::shell
