#include "shell/web_process_watchdog.hpp"

#include <cstdio>

#include <webkit2/webkit2.h>

namespace morvo::shell {
namespace {

class Watchdog {
 public:
  Watchdog(WebKitWebView* view, WatchdogTiming timing) : view_(view), timing_(timing) {
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       static_cast<Watchdog*>(self)->load_changed(event);
                     }),
                     this);
    g_signal_connect(view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                       static_cast<Watchdog*>(self)->terminated(reason);
                     }),
                     this);
    timer_ = g_timeout_add(timing_.ping_ms, +[](gpointer self) -> gboolean {
      static_cast<Watchdog*>(self)->tick();
      return G_SOURCE_CONTINUE;
    }, this);
  }

  ~Watchdog() {
    if (timer_) g_source_remove(timer_);
    if (reload_) g_source_remove(reload_);
    drop_ping();
    g_signal_handlers_disconnect_by_data(view_, this);
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  // Silence counts once a page's document is on its way: not only once the load has finished, since a widget
  // can loop before it does. Until the page has answered once, the longer first limit applies.
  void load_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
      armed_ = false;
      heard_ = false;
      drop_ping();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      armed_ = true;
    }
  }

  void tick() {
    std::int64_t now = g_get_monotonic_time();
    // When this process itself was held up, an answer may be waiting unread behind this tick: start over.
    bool late = last_tick_ != 0 && now - last_tick_ > 2 * std::int64_t{timing_.ping_ms} * 1000;
    last_tick_ = now;
    if (late) drop_ping();
    // A hidden window is closing (its close hides it first) and a page may take its time to say goodbye.
    if (!armed_ || !gtk_widget_get_mapped(GTK_WIDGET(view_))) {
      drop_ping();
      return;
    }
    if (!ping_) {
      send_ping(now);
      return;
    }
    unsigned int limit_ms = heard_ ? timing_.limit_ms : timing_.first_limit_ms;
    if (now - sent_at_ < std::int64_t{limit_ms} * 1000) return;
    std::fprintf(stderr, "the page has not answered for %u ms: ending its web process and loading it again\n", limit_ms);
    drop_ping();
    armed_ = false;
    ending_ = true;
    webkit_web_view_terminate_web_process(view_);
  }

  void send_ping(std::int64_t now) {
    ping_ = g_cancellable_new();
    sent_at_ = now;
    webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, ping_, &Watchdog::answered, this);
  }

  // A cancelled ping belongs to a watchdog that may be gone; any other outcome, errors included, means the
  // process was there to give it.
  static void answered(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (cancelled) return;
    auto* watchdog = static_cast<Watchdog*>(self);
    watchdog->drop_ping();
    watchdog->heard_ = watchdog->armed_;
  }

  void drop_ping() {
    if (!ping_) return;
    g_cancellable_cancel(ping_);
    g_object_unref(ping_);
    ping_ = nullptr;
  }

  void terminated(WebKitWebProcessTerminationReason reason) {
    armed_ = false;
    drop_ping();
    if (!ending_ || reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    ending_ = false;
    // Reloaded from the main loop, once WebKit has finished telling everyone the process is gone.
    if (!reload_) reload_ = g_idle_add(+[](gpointer self) -> gboolean {
      auto* watchdog = static_cast<Watchdog*>(self);
      watchdog->reload_ = 0;
      webkit_web_view_reload(watchdog->view_);
      return G_SOURCE_REMOVE;
    }, this);
  }

  WebKitWebView* view_;
  WatchdogTiming timing_;
  guint timer_ = 0;
  guint reload_ = 0;
  GCancellable* ping_ = nullptr;  // the question on its way, if any
  std::int64_t sent_at_ = 0;
  std::int64_t last_tick_ = 0;
  bool armed_ = false;
  bool heard_ = false;  // the committed page has answered at least once
  bool ending_ = false;
};

}  // namespace

void watch_web_process(WebKitWebView* view, WatchdogTiming timing) {
  g_object_set_data_full(G_OBJECT(view), "morvo-web-process-watchdog", new Watchdog(view, timing),
                         +[](gpointer watchdog) { delete static_cast<Watchdog*>(watchdog); });
}

}  // namespace morvo::shell
