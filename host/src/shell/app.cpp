#include "shell/app.hpp"
#include "shell/frame_policy.hpp"
#include "shell/page_downloads.hpp"
#include "shell/test_clipboard.hpp"
#include "shell/test_input.hpp"

#include "dispatch/call_json.hpp"
#include "update/install.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <iostream>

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

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

void test_line(const std::string& kind, const json& value) {
  std::string line = "MORVO-" + kind + " " + dump(value) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

json message_json(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  auto parsed = text ? parse_call_json(text) : std::expected<json, std::string>(json());
  g_free(text);
  return parsed ? std::move(*parsed) : json();
}

// A string property of a message object, or "" when it is missing or not a string.
std::string text_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return {};
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars ? chars : "";
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return text;
}

bool has_property(JSCValue* object, const char* name) {
  return jsc_value_is_object(object) && jsc_value_object_has_property(object, name);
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

gboolean on_test_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer app) {
  return static_cast<App*>(app)->handle_test_message(value, reply);
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer app) {
  return static_cast<App*>(app)->handle_permission(request);
}

// What the page asks for, as the test output names it and as the dialog's question ends.
std::string describe(const std::vector<PermissionKind>& kinds) {
  std::string out;
  for (auto kind : kinds) {
    if (!out.empty()) out += " and ";
    out += kind == PermissionKind::Microphone ? "microphone" : kind == PermissionKind::Camera ? "camera" : "other";
  }
  return out;
}

std::string question(WebKitPermissionRequest* request, const std::vector<PermissionKind>& kinds) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return "use the " + describe(kinds) + "?";
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "show notifications?";
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "know your location?";
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return "see which microphones and cameras you have?";
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "read the clipboard?";
  return "use this feature of your computer?";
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
    gtk_window_present(GTK_WINDOW(window_));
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
  webkit_web_context_register_uri_scheme(web_context, kScheme, serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  watch_page_downloads(web_context, [this] { return showing_embedded_page(); }, page_origin_);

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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvoBridge", kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::morvoBridge", G_CALLBACK(on_bridge_message), this);
  // The handler every frame of the page's own world sees: whatever arrives there did not come through our
  // bridge, and is refused like an ungranted command.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "morvo", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::morvo", G_CALLBACK(on_stray_message), this);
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

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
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

  // The window description's macOS-only options have no GTK counterpart: "sidebar" vibrancy following
  // the active state, the transparent overlay title bar with hidden title text, the traffic-light position
  // and window transparency. The window keeps the system's own title bar and stays opaque.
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
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](App* app) { app->window_destroyed(); }), this);
  // GTK destroys a view without running the page's unload handlers, so a close first asks the view, which
  // runs beforeunload (the page says goodbye to the backend there), and the window goes once the view lets go.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     static_cast<App*>(self)->request_close();
                     return TRUE;
                   }),
                   this);
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](App* app) { app->close_now(); }), this);
  if (description.maximized) gtk_window_maximize(window);
  if (description.fullscreen) gtk_window_fullscreen(window);

  std::string start = page_origin_ + description.url;  // the embedded page, or the development server's
  webkit_web_view_load_uri(view_, start.c_str());
  if (description.visible) gtk_widget_show_all(window_);
}

bool App::handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  const std::string document = text_property(value, "document");
  const bool trusted = text_property(value, "token") == token_ && !document.empty();
  if (trusted && has_property(value, "chooser")) {
    file_chooser_->expect_folder();
    answer(reply, {{"ok", true}});
    return true;
  }
  if (trusted && has_property(value, "hello")) {
    current_document_ = document;
    answer(reply, {{"ok", true}});
    return true;
  }
  auto call = parse_call_json(text_property(value, "call"));
  if (!call) {
    answer(reply, {{"ok", false}, {"error", call.error()}});
    return true;
  }
  const std::string cmd = call->is_object() && call->contains("cmd") && (*call)["cmd"].is_string()
                              ? (*call)["cmd"].get<std::string>()
                              : std::string();
  if (!trusted || cmd.empty() || !showing_embedded_page()) {
    answer(reply, {{"ok", false}, {"error", Acl::refusal(cmd)}});
    return true;
  }
  take_call(document, *call, reply);
  return true;
}

bool App::handle_stray_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  json message = message_json(value);
  std::string cmd = message.is_object() && message.contains("cmd") && message["cmd"].is_string()
                        ? message["cmd"].get<std::string>()
                        : std::string();
  answer(reply, {{"ok", false}, {"error", Acl::refusal(cmd)}});
  return true;
}

void App::take_call(const std::string& document, const json& call, WebKitScriptMessageReply* reply) {
  const std::string cmd = call["cmd"].get<std::string>();
  json args = call.contains("args") ? call["args"] : json::object();
  // A channel belongs to the document that passed it; its messages go nowhere else.
  if (args.is_object()) {
    for (const auto& [key, value] : args.items()) {
      if (value.is_object() && value.contains("__channel__") && value["__channel__"].is_number_unsigned()) {
        channel_documents_[value["__channel__"].get<std::uint64_t>()] = document;
      }
    }
  }
  std::uint64_t number = next_call_++;
  waiting_[number] = {call.contains("id") ? call["id"] : json(nullptr), document};
  const bool nothing_ahead = deliveries_in_flight_ == 0 && outbox_.empty();
  route_call(number, cmd, args);
  // A call that finished right here, with nothing queued or on its way to the page before it, answers in
  // the message reply itself: one message each way instead of a confirmation and a delivery. Any other
  // result travels with events and channel messages in the one ordered stream (see drain), and the reply
  // only confirms the call.
  if (nothing_ahead) {
    if (auto done = outbox_.take_only_reply(number)) {
      waiting_.erase(number);
      answer(reply, done->ok ? json{{"ok", true}, {"value", std::move(done->value)}}
                             : json{{"ok", false}, {"error", std::move(done->value)}});
      return;
    }
  }
  answer(reply, {{"queued", true}});
}

void App::load_changed(int load_event) {
  if (load_event == WEBKIT_LOAD_STARTED) {
    // What is queued now was meant for the document that is about to go.
    drain(false);
  } else if (load_event == WEBKIT_LOAD_COMMITTED) {
    // The old document is gone; the new one, if it is ours, announces itself from its bridge script.
    current_document_.clear();
    waiting_.clear();
    channel_documents_.clear();
  }
}

void App::route_call(std::uint64_t call, const std::string& cmd, const json& args) {
  if (!cmd.starts_with("plugin:")) {
    if (!parts_.commands || !parts_.commands(*this, call, cmd, args)) {
      outbox_.push(Reply{call, false, "Command " + cmd + " not found"});
    }
    return;
  }
  if (!context_.acl.allows(context_.window.label, showing_embedded_page(), cmd, args)) {
    outbox_.push(Reply{call, false, Acl::refusal(cmd)});
    return;
  }
  std::string_view rest = std::string_view(cmd).substr(7);
  auto bar = rest.find('|');
  std::string plugin_name(rest.substr(0, bar));
  std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  for (auto& plugin : parts_.plugins) {
    if (plugin->name() != plugin_name) continue;
    if (auto* later = plugin->later()) return call_later(*later, command, args, Answer(outbox_, call));
    Reply reply{call, false, json()};
    try {
      auto outcome = plugin->call(*this, command, args);
      reply.ok = outcome.has_value();
      reply.value = outcome ? std::move(*outcome) : json(outcome.error());
    } catch (const std::exception& failure) {
      reply.value = std::string(failure.what());
    }
    outbox_.push(std::move(reply));
    return;
  }
  outbox_.push(Reply{call, false, "Command " + cmd + " not found"});
}

void App::answer(WebKitScriptMessageReply* reply, const json& envelope) {
  static JSCContext* replies = jsc_context_new();
  JSCValue* value = jsc_value_new_from_json(replies, dump(envelope).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void App::flush_to_page(json& batch, const std::string& document) {
  if (batch.empty()) return;
  // Each delivery is for one document of ours and runs in the bridge's world, where only that document's
  // bridge script accepts it: a page elsewhere, or a newer document of ours, never receives it.
  if (view_ && !document.empty() && document == current_document_ && showing_embedded_page()) {
    std::string script = "window.__MORVO_BRIDGE__ && window.__MORVO_BRIDGE__.deliver(" + dump(json(document)) + ", " +
                         dump(json(dump(batch))) + ")";
    ++deliveries_in_flight_;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), kBridgeWorld, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer self) {
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            g_object_unref(value);
          }
          --static_cast<App*>(self)->deliveries_in_flight_;
        },
        this);
  }
  batch = json::array();
}

void App::drain(bool to_page) {
  {
    std::lock_guard lock(drain_mutex_);
    drain_scheduled_ = false;
  }
  json batch = json::array();
  std::string batch_document;
  auto send = [&] {
    if (to_page) flush_to_page(batch, batch_document);
    batch = json::array();
  };
  // Items of one batch share their document; an item for another one starts a new batch.
  auto add = [&](const std::string& document, json item) {
    if (!batch.empty() && document != batch_document) send();
    batch_document = document;
    batch.push_back(std::move(item));
  };
  for (auto& item : outbox_.take_all()) {
    if (auto* reply = std::get_if<Reply>(&item)) {
      auto waiting = waiting_.find(reply->call);
      if (waiting == waiting_.end()) continue;
      Waiting call = std::move(waiting->second);
      waiting_.erase(waiting);
      if (reply->ok) {
        add(call.document, {{"reply", call.page_id}, {"ok", true}, {"value", reply->value}});
      } else {
        add(call.document, {{"reply", call.page_id}, {"ok", false}, {"error", reply->value}});
      }
      // A delivery ends with at most one result, so the page settles that promise (and runs what awaits
      // it) before it sees anything queued after it.
      send();
    } else if (auto* event = std::get_if<Event>(&item)) {
      add(current_document_, {{"event", event->name}, {"payload", event->payload}});
      if (auto listeners = native_listeners_.find(event->name); listeners != native_listeners_.end()) {
        for (auto& listener : listeners->second) listener(event->payload);
      }
    } else if (auto* message = std::get_if<ChannelMessage>(&item)) {
      auto owner = channel_documents_.find(message->channel);
      if (owner == channel_documents_.end()) continue;
      add(owner->second, {{"channel", message->channel}, {"message", message->message}});
    } else if (auto* task = std::get_if<MainTask>(&item)) {
      send();
      try {
        (*task)();
      } catch (const std::exception& failure) {
        std::fprintf(stderr, "a main-thread task failed: %s\n", failure.what());
      }
    }
  }
  send();
}

bool App::handle_permission(WebKitPermissionRequest* request) {
  std::vector<PermissionKind> kinds;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media)) kinds.push_back(PermissionKind::Microphone);
    if (webkit_user_media_permission_is_for_video_device(media)) kinds.push_back(PermissionKind::Camera);
  }
  if (kinds.empty()) kinds.push_back(PermissionKind::Other);
  bool allow = true;
  for (auto kind : kinds) {
    auto decision = parts_.permission ? parts_.permission(kind) : PermissionDecision::Default;
    // The silent microphone grant is for our own page only; any other page is asked about.
    if (decision == PermissionDecision::Allow && !showing_embedded_page()) decision = PermissionDecision::Default;
    if (decision == PermissionDecision::Deny) {
      webkit_permission_request_deny(request);
      return true;
    }
    if (decision != PermissionDecision::Allow) allow = false;
  }
  if (allow) {
    webkit_permission_request_allow(request);
    return true;
  }
  // The web engine here has no prompt of its own, so the host asks.
  std::string what = describe(kinds);
  if (test_.permission_answer) {
    test_line("PROMPT", what);
    *test_.permission_answer ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
    return true;
  }
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Allow %s to %s", context_.product_name.c_str(),
                                             question(request, kinds).c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Don’t Allow", GTK_RESPONSE_REJECT, "Allow", GTK_RESPONSE_ACCEPT, nullptr);
  g_object_ref(request);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     auto* pending = WEBKIT_PERMISSION_REQUEST(data);
                     response == GTK_RESPONSE_ACCEPT ? webkit_permission_request_allow(pending)
                                                     : webkit_permission_request_deny(pending);
                     g_object_unref(pending);
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   request);
  gtk_widget_show(dialog);
  return true;
}

bool App::handle_test_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  json message = message_json(value);
  if (message.contains("report")) {
    test_line("TEST", message["report"]);
    answer(reply, nullptr);
  } else if (message.contains("resize") && window_) {
    gtk_window_resize(GTK_WINDOW(window_), message["resize"][0].get<int>(), message["resize"][1].get<int>());
    answer(reply, nullptr);
  } else if (message.contains("size") && window_) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    answer(reply, {{"width", width}, {"height", height}});
  } else if (test_.input && is_clipboard_request(message)) {
    answer(reply, put_clipboard_image(message));
  } else if (test_.input && is_test_input(message)) {
    auto* held = webkit_script_message_reply_ref(reply);
    handle_test_input(view_, message, [this, held](json value) {
      answer(held, value);
      webkit_script_message_reply_unref(held);
    });
  } else if (message.contains("token")) {
    // Lets a test hand the real token to a frame that must still be refused.
    answer(reply, token_);
  } else if (message.contains("quit")) {
    answer(reply, nullptr);
    g_idle_add([](gpointer self) -> gboolean {
      static_cast<App*>(self)->quit();
      return G_SOURCE_REMOVE;
    }, this);
  } else {
    answer(reply, nullptr);
  }
  return true;
}

namespace {
constexpr guint kUnloadLimitMs = 1500;
}

void App::request_close() {
  if (!view_) return close_now();
  if (close_limit_ != 0) return;  // already asked
  close_limit_ = g_timeout_add(kUnloadLimitMs, +[](gpointer self) -> gboolean {
    auto* app = static_cast<App*>(self);
    app->close_limit_ = 0;
    app->close_now();
    return G_SOURCE_REMOVE;
  }, this);
  webkit_web_view_try_close(view_);
}

void App::close_now() {
  if (close_limit_ != 0) {
    g_source_remove(close_limit_);
    close_limit_ = 0;
  }
  if (window_) gtk_widget_destroy(window_);
  else if (gtk_app_) g_application_quit(G_APPLICATION(gtk_app_));
}

void App::window_destroyed() {
  if (close_limit_ != 0) {
    g_source_remove(close_limit_);
    close_limit_ = 0;
  }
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
