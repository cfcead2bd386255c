#include "shell/web_process_watchdog.hpp"

#include <algorithm>
#include <cstdio>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace morvo::shell {
namespace {

constexpr const char* kDataKey = "morvo-web-process-watchdog";
constexpr const char* kOfferText = "The window stopped responding while a widget was open.";

class Watchdog {
 public:
  Watchdog(WebKitWebView* view, GtkOverlay* overlay, WatchdogTiming timing)
      : view_(view), timing_(timing), reloads_(timing.reloads, std::int64_t{timing.reload_window_ms} * 1000) {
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
    if (overlay) make_offer(overlay);
  }

  ~Watchdog() {
    if (timer_) g_source_remove(timer_);
    if (reload_) g_source_remove(reload_);
    drop_ping();
    g_signal_handlers_disconnect_by_data(view_, this);
    if (offer_) {
      g_signal_handlers_disconnect_by_data(offer_, this);
      g_signal_handlers_disconnect_by_data(offer_button_, this);
    }
  }

  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void widgets_on_screen(bool on_screen) {
    if (on_screen && !widgets_) widgets_since_ = g_get_monotonic_time();
    widgets_ = on_screen;
  }

  bool heard() const { return heard_; }
  bool counts_widgets() const { return widgets_; }

 private:
  // Silence counts once a page's document is on its way: not only once the load has finished, since a widget
  // can loop before it does. Until the page has answered once, the longer first limit applies, counted from
  // the commit.
  void load_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) {
      armed_ = false;
      heard_ = false;
      widgets_ = false;
      since_ = 0;
      drop_ping();
      hide_offer();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      armed_ = true;
      since_ = g_get_monotonic_time();
    }
  }

  void tick() {
    std::int64_t now = g_get_monotonic_time();
    // When this process itself was held up, an answer may be waiting unread behind this tick: start over.
    bool late = last_tick_ != 0 && now - last_tick_ > 2 * std::int64_t{timing_.ping_ms} * 1000;
    last_tick_ = now;
    if (late) {
      drop_ping();
      if (since_ != 0) since_ = now;
    }
    // A hidden window is closing (its close hides it first) and a page may take its time to say goodbye.
    if (!armed_ || !gtk_widget_get_mapped(GTK_WIDGET(view_))) {
      drop_ping();
      if (armed_) since_ = now;
      return;
    }
    if (!ping_ && timing_.ping) send_ping(now);
    if (since_ == 0) return;
    // Only the time a widget has been on screen counts: the page's own work before it came is not its doing.
    const std::int64_t from = std::max(since_, widgets_since_);
    const unsigned int limit_ms = heard_ ? timing_.limit_ms : timing_.first_limit_ms;
    if (!widgets_ || now - from < std::int64_t{limit_ms} * 1000) return;
    if (!reloads_.allows(now)) {
      show_offer();
      return;
    }
    reloads_.note(now);
    std::fprintf(stderr,
                 "the page has not answered for %u ms %s with a widget on screen: ending its web process and "
                 "loading it again\n",
                 limit_ms, heard_ ? "since its last answer" : "since it was loaded");
    end_and_reload();
  }

  void end_and_reload() {
    drop_ping();
    hide_offer();
    armed_ = false;
    since_ = 0;
    ending_ = true;
    webkit_web_view_terminate_web_process(view_);
  }

  void send_ping(std::int64_t now) {
    ping_ = g_cancellable_new();
    // Silence since the last answer counts from the first question after it.
    if (heard_) since_ = now;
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
    static_cast<Watchdog*>(self)->heard_back();
  }

  void heard_back() {
    drop_ping();
    if (!armed_) return;
    heard_ = true;
    since_ = 0;
    // The page moves again: there is nothing to offer.
    hide_offer();
  }

  void drop_ping() {
    if (!ping_) return;
    g_cancellable_cancel(ping_);
    g_object_unref(ping_);
    ping_ = nullptr;
  }

  void terminated(WebKitWebProcessTerminationReason reason) {
    armed_ = false;
    since_ = 0;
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

  // The sentence and its button sit over the top of the page, where the frozen page cannot cover them.
  void make_offer(GtkOverlay* overlay) {
    offer_ = gtk_revealer_new();
    // Shown at once: the page under it is frozen, and nothing slides in a window that does not move.
    gtk_revealer_set_transition_type(GTK_REVEALER(offer_), GTK_REVEALER_TRANSITION_TYPE_NONE);
    gtk_widget_set_halign(offer_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(offer_, GTK_ALIGN_START);
    gtk_widget_set_margin_top(offer_, 48);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_style_context_add_class(gtk_widget_get_style_context(box), "app-notification");
    GtkWidget* label = gtk_label_new(kOfferText);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    offer_button_ = gtk_button_new_with_label("Reload");
    gtk_style_context_add_class(gtk_widget_get_style_context(offer_button_), "suggested-action");
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_container_add(GTK_CONTAINER(box), offer_button_);
    gtk_container_add(GTK_CONTAINER(offer_), box);
    g_signal_connect_swapped(offer_button_, "clicked", G_CALLBACK(+[](Watchdog* self) {
                               std::fprintf(stderr, "reloading the page as the user asked\n");
                               self->end_and_reload();
                             }),
                             this);
    // The window may go before the view does, taking the offer with it.
    g_signal_connect_swapped(offer_, "destroy", G_CALLBACK(+[](Watchdog* self) {
                               self->offer_ = nullptr;
                               self->offer_button_ = nullptr;
                             }),
                             this);
    gtk_overlay_add_overlay(overlay, offer_);
    gtk_widget_show_all(offer_);
    gtk_revealer_set_reveal_child(GTK_REVEALER(offer_), FALSE);
    // Hidden until offered, so it takes no clicks meant for the page under it.
    gtk_widget_set_no_show_all(offer_, TRUE);
    gtk_widget_hide(offer_);
  }

  void show_offer() {
    if (!offer_ || offered_) return;
    offered_ = true;
    std::fprintf(stderr, "the page has stopped answering again with a widget on screen: offering to reload it\n");
    gtk_widget_show(offer_);
    gtk_revealer_set_reveal_child(GTK_REVEALER(offer_), TRUE);
  }

  void hide_offer() {
    if (!offer_ || !offered_) return;
    offered_ = false;
    gtk_revealer_set_reveal_child(GTK_REVEALER(offer_), FALSE);
    gtk_widget_hide(offer_);
  }

  WebKitWebView* view_;
  WatchdogTiming timing_;
  ReloadAllowance reloads_;
  guint timer_ = 0;
  guint reload_ = 0;
  GCancellable* ping_ = nullptr;  // the question on its way, if any
  std::int64_t since_ = 0;        // when the silence now counted began; 0 while nothing counts
  std::int64_t widgets_since_ = 0;
  std::int64_t last_tick_ = 0;
  GtkWidget* offer_ = nullptr;
  GtkWidget* offer_button_ = nullptr;
  bool offered_ = false;
  bool armed_ = false;
  bool heard_ = false;  // the committed page has answered at least once
  bool widgets_ = false;
  bool ending_ = false;
};

Watchdog* watchdog_of(WebKitWebView* view) {
  return static_cast<Watchdog*>(g_object_get_data(G_OBJECT(view), kDataKey));
}

}  // namespace

void watch_web_process(WebKitWebView* view, GtkOverlay* overlay, WatchdogTiming timing) {
  g_object_set_data_full(G_OBJECT(view), kDataKey, new Watchdog(view, overlay, timing),
                         +[](gpointer watchdog) { delete static_cast<Watchdog*>(watchdog); });
}

void note_widgets_on_screen(WebKitWebView* view, bool on_screen) {
  if (Watchdog* watchdog = watchdog_of(view)) watchdog->widgets_on_screen(on_screen);
}

bool page_has_answered(WebKitWebView* view) {
  Watchdog* watchdog = watchdog_of(view);
  return watchdog && watchdog->heard();
}

bool watchdog_counts_widgets(WebKitWebView* view) {
  Watchdog* watchdog = watchdog_of(view);
  return watchdog && watchdog->counts_widgets();
}

}  // namespace morvo::shell
