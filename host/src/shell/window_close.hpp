#pragma once

#include <functional>

#include <webkit2/webkit2.h>

namespace morvo::shell {

// Closing the window so that the page can say goodbye. GTK destroys a view without running the page's
// unload handlers, so a close first asks the view (beforeunload runs), and the page's goodbye is a
// keepalive request started there. That request lives in the network helper, which ends with this
// process: destroying the window at once, and with it the last reason to keep running, can cut it off.
// So the window is hidden at once, and destroyed when the view has let go and every load the page started
// while closing has finished; a page that never lets go, or a load that never ends, gets a fixed limit.
class WindowClose {
 public:
  WindowClose(GtkWidget* window, WebKitWebView* view, std::function<void()> destroy);
  WindowClose(const WindowClose&) = delete;
  WindowClose& operator=(const WindowClose&) = delete;

  // Hides the window and asks the view to close; a second request while one runs changes nothing.
  void request();
  // The window is gone (destroyed by the close or otherwise): nothing more happens.
  void forget();
  bool closing() const { return asked_; }

 private:
  void load_started(WebKitWebResource* resource);
  void load_ended();
  void view_let_go();
  void settle();
  void finish();
  void arm(unsigned int ms);

  GtkWidget* window_;
  WebKitWebView* view_;
  std::function<void()> destroy_;
  bool asked_ = false;
  bool let_go_ = false;
  bool catching_up_ = false;  // a round trip to the page is on its way
  bool done_ = false;
  int pending_ = 0;         // loads started while closing and not yet ended
  int started_ = 0;         // loads started while closing
  int seen_ = 0;            // started_ when the last round trip left
  unsigned int limit_ = 0;  // the GLib timer that destroys the window regardless
};

}  // namespace morvo::shell
