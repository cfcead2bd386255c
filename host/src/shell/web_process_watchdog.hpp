#pragma once

#include <cstdint>
#include <deque>

typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

// Brings the window back when a widget holds the page still. A chat widget runs in a frame of our own page,
// in the same process, so a widget that loops holds the whole window still, for ever if the loop never
// ends; WebKit's own responsiveness flag was seen not to change during such a loop. So the host asks the
// page something trivial every second, and when no answer has come for three seconds while the page says a
// widget is on screen, it ends the web process and loads the page again. The page then finds which widgets
// were on screen and keeps them stopped. Widgets are the only code of others in the page: without one on
// screen, silence is the page's own work, which is never a reason to reload.
// Until a newly loaded page has answered once, silence counts from the document's commit and gets longer:
// its own scripts first run then, which on a loaded machine can hold its thread for seconds, but a chat
// opened at launch may hold a widget that loops before the page ever answers.
// Reloads repeat only so often: past that, the host stops reloading by itself and offers "Reload" over the
// page, since a page that keeps freezing would otherwise take the user's work with it again and again.
struct WatchdogTiming {
  unsigned int ping_ms = 1000;
  unsigned int limit_ms = 3000;
  unsigned int first_limit_ms = 15000;
  unsigned int reloads = 2;                 // reloads by the host itself within the window below
  unsigned int reload_window_ms = 300000;
  bool ping = true;                          // false only in tests that need a page which never answered
};

// The host's own reloads within a sliding window of time (microseconds, monotonic).
class ReloadAllowance {
 public:
  ReloadAllowance(unsigned int count, std::int64_t window_us) : count_(count), window_us_(window_us) {}
  bool allows(std::int64_t now) {
    while (!times_.empty() && now - times_.front() >= window_us_) times_.pop_front();
    return times_.size() < count_;
  }
  void note(std::int64_t now) { times_.push_back(now); }

 private:
  unsigned int count_;
  std::int64_t window_us_;
  std::deque<std::int64_t> times_;
};

// Watches `view` for as long as it lives; the watchdog is owned by the view and ends with it. The offer to
// reload is shown in `overlay`, over the view.
void watch_web_process(WebKitWebView* view, GtkOverlay* overlay, WatchdogTiming timing = {});

// What the page says: whether a widget of its own is on screen now. A new document starts with none.
void note_widgets_on_screen(WebKitWebView* view, bool on_screen);

// Whether the page now shown has answered the watchdog at least once (for tests).
bool page_has_answered(WebKitWebView* view);
// Whether the page last said a widget is on screen (for tests, which wait for that before holding the page).
bool watchdog_counts_widgets(WebKitWebView* view);

}  // namespace morvo::shell
