#include "shell/window_close.hpp"

namespace morvo::shell {

namespace {
// How long a page gets to run its beforeunload handlers and let go of the view.
constexpr unsigned int kLetGoLimitMs = 5000;
// How long the loads a page started while closing (its goodbye) get once it has let go. The window is
// hidden meanwhile, so only a page with a goodbye on its way keeps the process this long, and only while
// the network is slow.
constexpr unsigned int kGoodbyeLimitMs = 5000;
}  // namespace

WindowClose::WindowClose(GtkWidget* window, WebKitWebView* view, std::function<void()> destroy)
    : window_(window), view_(view), destroy_(std::move(destroy)) {
  g_signal_connect(view_, "resource-load-started",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer self) {
                     static_cast<WindowClose*>(self)->load_started(resource);
                   }),
                   this);
  g_signal_connect_swapped(view_, "close", G_CALLBACK(+[](WindowClose* self) { self->view_let_go(); }), this);
}

void WindowClose::request() {
  if (asked_ || done_) return;
  asked_ = true;
  gtk_widget_hide(window_);
  arm(kLetGoLimitMs);
  webkit_web_view_try_close(view_);
}

void WindowClose::forget() {
  done_ = true;
  if (limit_ != 0) g_source_remove(limit_);
  limit_ = 0;
}

void WindowClose::arm(unsigned int ms) {
  if (limit_ != 0) g_source_remove(limit_);
  limit_ = g_timeout_add(ms, +[](gpointer self) -> gboolean {
    auto* close = static_cast<WindowClose*>(self);
    close->limit_ = 0;
    close->finish();
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowClose::load_started(WebKitWebResource* resource) {
  if (!asked_ || done_) return;
  started_ += 1;
  pending_ += 1;
  // Exactly one of the two ends every load.
  g_signal_connect(resource, "finished", G_CALLBACK(+[](WebKitWebResource*, gpointer self) {
                     static_cast<WindowClose*>(self)->load_ended();
                   }),
                   this);
  g_signal_connect(resource, "failed", G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer self) {
                     static_cast<WindowClose*>(self)->load_ended();
                   }),
                   this);
}

void WindowClose::load_ended() {
  if (pending_ > 0) pending_ -= 1;
  settle();
}

void WindowClose::view_let_go() {
  if (done_) return;
  if (!asked_) {  // the page closed itself (window.close())
    asked_ = true;
    gtk_widget_hide(window_);
  }
  let_go_ = true;
  arm(kGoodbyeLimitMs);
  settle();
}

void WindowClose::settle() {
  if (!let_go_ || pending_ > 0 || catching_up_ || done_) return;
  // The page's load notices travel apart from its letting go and from the ends of its loads, and a goodbye
  // may start only when an earlier load ends (a token renewed first). So nothing pending counts only after
  // one more round trip to the page, which answers once every load it had started by then is counted.
  catching_up_ = true;
  seen_ = started_;
  webkit_web_view_evaluate_javascript(view_, "0", -1, nullptr, nullptr, nullptr,
                                      +[](GObject* view, GAsyncResult* result, gpointer self) {
                                        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                                        if (value) g_object_unref(value);
                                        auto* close = static_cast<WindowClose*>(self);
                                        close->catching_up_ = false;
                                        if (close->pending_ == 0 && close->started_ == close->seen_) close->finish();
                                        else close->settle();
                                      },
                                      this);
}

void WindowClose::finish() {
  if (done_) return;
  forget();
  destroy_();
}

}  // namespace morvo::shell
