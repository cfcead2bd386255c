#pragma once
// The web-view application shell on GTK and WebKitGTK: one window "main" with one web view showing the
// embedded page from the "morvo" scheme, the bridge for the page's calls, and the ordered delivery of
// replies, events and channel messages.
#include "shell/desktop_conventions.hpp"
#include "shell/file_chooser.hpp"
#include "shell/saved_notice.hpp"
#include "shell/window_close.hpp"
#include "dispatch/context.hpp"
#include "dispatch/outbox.hpp"
#include "models/sidecars.hpp"
#include "dispatch/router.hpp"
#include "plugins/plugin.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;
typedef struct _JSCValue JSCValue;

namespace morvo::shell {

inline constexpr const char* kScheme = "morvo";
inline constexpr const char* kOrigin = "morvo://localhost";
// The script world of the host's bridge script; see bridge.js and App::create_window.
inline constexpr const char* kBridgeWorld = "morvo-bridge";
// The folder beside the program that holds the module WebKit loads into the page's process.
inline constexpr const char* kPageProcessFolder = "web-process";

enum class PermissionKind { Microphone, Camera, Other };
enum class PermissionDecision { Allow, Deny, Default };
enum class WindowEvent { Destroyed, Other };

// Test-only switches, given on the command line; none is on in normal use.
struct TestOptions {
  std::string script;                           // --test-script=FILE: run FILE in the page, report on stdout
  std::optional<bool> permission_answer;        // --test-permission-answer=allow|deny replaces the dialog
  bool single_instance = false;                 // --test-single-instance: claim the name as without test switches
  bool input = false;                           // --test-input: real input events and snapshots (test_input.hpp)
  std::optional<std::uint64_t> memory_gb;       // --test-memory-gb=N: the memory the page is told (test_memory.hpp)
  std::optional<std::string> update_key;        // --test-update-key=BASE64: trust this release key in place of ours
  std::string chooser;                          // --test-chooser=FILE: file chooser answers (file_chooser.hpp)
  bool frames = false;                          // --test-frames: report the first frames' lightness (test_frames.hpp)
  bool watchdog_no_ping = false;                // --test-watchdog-no-ping: the page never answers the watchdog
};

// The builder's product: what the application consists of before it runs.
struct AppParts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::shared_ptr<Sidecars> sidecars;
  std::function<void(App&)> setup;
  std::function<PermissionDecision(PermissionKind)> permission;
  // The command handler: false when it does not know the name. Replies go through the app's outbox.
  std::function<bool(App&, std::uint64_t call, const std::string& name, const json& args)> commands;
  std::function<void(App&, WindowEvent)> window_event;
};

class App {
 public:
  App(AppParts parts, Context context, TestOptions test);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the GTK main loop until the window is gone; returns the process status.
  int run(int argc, char** argv);

  const Context& context() const { return context_; }
  const TestOptions& test_options() const { return test_; }
  HostApp& host() { return *host_; }
  Outbox& outbox() { return outbox_; }
  Sidecars* sidecars() { return parts_.sidecars.get(); }

  // Broadcast to the page and to native listeners, in queue order.
  void emit(const std::string& event, const json& payload) { host_->emit(event, payload); }
  void listen(const std::string& event, std::function<void(const json&)> listener);
  void on_open_urls(std::function<void(const std::vector<std::string>&)> handler);

  GtkWidget* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  bool showing_embedded_page() const;
  std::expected<void, std::string> relaunch();
  void quit();
  // Runs before the window goes; the close goes on once `proceed` is called (the store's last write).
  void set_close_guard(std::function<void(std::function<void()> proceed)> guard) { close_guard_ = std::move(guard); }

  // Internal entry points for the GTK callbacks.
  void activate();
  void open(const std::vector<std::string>& urls);
  bool handle_bridge_message(JSCValue* message, WebKitScriptMessageReply* reply);
  bool handle_stray_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void load_changed(int load_event);
  // The test scripts' channel; only a build with the test hooks has it (testing/app_test_messages.cpp).
  bool handle_test_message(JSCValue* message, WebKitScriptMessageReply* reply);
  bool handle_permission(WebKitPermissionRequest* request);
  void window_destroyed();
  // Closes the window once the page has said goodbye (see WindowClose).
  void request_close();
  void close_now();
  // Sends what the queue holds; with to_page false, only main-thread work and native listeners run and
  // everything meant for the page is dropped.
  void drain(bool to_page = true);

 private:
  // The page's message that made a call, kept unanswered while the call runs so that its result can go
  // back in the message's own reply. One let go unanswered (its document gone) answers with an error.
  class HeldReply {
   public:
    HeldReply() = default;
    explicit HeldReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
    HeldReply(HeldReply&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
    HeldReply& operator=(HeldReply&& other) noexcept {
      if (this != &other) {
        release();
        reply_ = std::exchange(other.reply_, nullptr);
      }
      return *this;
    }
    ~HeldReply() { release(); }
    explicit operator bool() const { return reply_ != nullptr; }
    WebKitScriptMessageReply* get() const { return reply_; }
    // Answered: only the reference is dropped.
    void answered() {
      if (reply_) webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    }

   private:
    void release() {
      if (!reply_) return;
      webkit_script_message_reply_return_error_message(reply_, "the page went away");
      answered();
    }
    WebKitScriptMessageReply* reply_ = nullptr;
  };

  // A call of ours that waits for its result: the page's id for it, the document that made it, and the
  // message that made it.
  struct Waiting {
    json page_id;
    std::string document;
    HeldReply message;
  };

  void create_window();
  void take_call(const std::string& document, const json& call, WebKitScriptMessageReply* reply);
  void route_call(std::uint64_t call, const std::string& cmd, const json& args);
  Router& router();
  void flush_to_page(json& batch, const std::string& document);
  // Deliveries sent to the page whose script has not yet run there. A result answered in a message reply
  // could overtake them, so a call answers that way only when none is on its way.
  int deliveries_in_flight_ = 0;
  void answer(WebKitScriptMessageReply* reply, const json& envelope);
  static json result_envelope(bool ok, json value);
  // Replies are built in the JavaScript context of the messages they answer: a reply value made in a context
  // of our own crashed the host inside the engine while a reloaded page said hello.
  void note_reply_context(JSCValue* message);
  struct ContextUnref {
    void operator()(JSCContext* context) const { g_object_unref(context); }
  };
  std::unique_ptr<JSCContext, ContextUnref> reply_context_;

  AppParts parts_;
  Context context_;
  TestOptions test_;
  DesktopConventions conventions_;
  Outbox outbox_;
  std::unique_ptr<QueuedHostApp> host_;
  std::string token_;
  std::unique_ptr<FileChooser> file_chooser_;
  std::unique_ptr<SavedNotice> saved_notice_;
  std::string page_origin_;  // what the web view shows when it shows our page
  GtkApplication* gtk_app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::string> argv_;
  bool drain_scheduled_ = false;
  bool relaunch_ = false;
  // One per window made; a finished close stays, since the web view may still answer its last request.
  std::vector<std::unique_ptr<WindowClose>> closes_;
  std::function<void(std::function<void()>)> close_guard_;
  bool guarding_ = false;
  bool guard_passed_ = false;
  std::mutex drain_mutex_;
  std::uint64_t next_call_ = 1;
  std::map<std::uint64_t, Waiting> waiting_;  // by our call number
  std::map<std::uint64_t, std::string> channel_documents_;  // the page's channel id -> its document
  std::string current_document_;  // the document of ours the view shows; empty while none announced itself
  std::map<std::string, std::vector<std::function<void(const json&)>>> native_listeners_;
  std::vector<std::function<void(const std::vector<std::string>&)>> open_handlers_;
  std::vector<std::string> early_urls_;
  std::unique_ptr<Router> router_;  // made on the first call, once every plugin is set up
};

}  // namespace morvo::shell
