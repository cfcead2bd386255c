#pragma once

#include <cstdint>

typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

// Brings the window back when the page's web process stops answering. A chat widget runs in a frame of our
// own page, in the same process, so a widget that loops holds the whole window still, for ever if the loop
// never ends; WebKit's own responsiveness flag was seen not to change during such a loop. So the host asks
// the page something trivial every second, and when no answer has come for three seconds it ends the web
// process and loads the page again. The page then finds which widgets were on screen and keeps them stopped.
struct WatchdogTiming {
  unsigned int ping_ms = 1000;
  unsigned int limit_ms = 3000;
};

// Watches `view` for as long as it lives; the watchdog is owned by the view and ends with it.
void watch_web_process(WebKitWebView* view, WatchdogTiming timing = {});

}  // namespace morvo::shell
