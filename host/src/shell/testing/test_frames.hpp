#pragma once
// Test runs (--test-frames) watch what the window shows from the moment it is mapped: for its first
// seconds, every few milliseconds, lines "MORVO-FRAME {"ms": since mapped, "window" or "page": share of
// light pixels}" on stdout (what GTK paints, and the page's own frame), so a test can tell whether any
// frame flashed light before the page painted in its theme.
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace morvo::shell {

void watch_first_frames(GtkWidget* window, WebKitWebView* view);

}  // namespace morvo::shell
