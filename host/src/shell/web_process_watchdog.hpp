#pragma once

#include <cstdint>

typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

// Brings the window back when the page's web process stops answering. A chat widget runs in a frame of our
// own page, in the same process, so a widget that loops holds the whole window still, for ever if the loop
// never ends; WebKit's own responsiveness flag was seen not to change during such a loop. So the host asks
// the page something trivial every second, and when no answer has come for three seconds it ends the web
// process and loads the page again. The page then finds which widgets were on screen and keeps them stopped.
// Until a newly loaded page has answered once, it gets longer: its own scripts first run then, which on a
// loaded machine can hold its thread for seconds, but a chat opened at launch may hold a widget that loops
// before the page ever answers.
struct WatchdogTiming {
  unsigned int ping_ms = 1000;
  unsigned int limit_ms = 3000;
  unsigned int first_limit_ms = 15000;
};

// Watches `view` for as long as it lives; the watchdog is owned by the view and ends with it.
void watch_web_process(WebKitWebView* view, WatchdogTiming timing = {});

}  // namespace morvo::shell
