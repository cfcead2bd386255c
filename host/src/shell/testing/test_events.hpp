#pragma once
// GDK events made the way a real device delivers them, for the test-only input requests (--test-input): the
// display's own pointer, the time now, and window and root coordinates.
#include <gtk/gtk.h>

namespace morvo::shell {

// The display's pointer for `widget`.
GdkDevice* test_pointer(GtkWidget* widget);

// A pointer event at (x, y) in `window`'s coordinates: GDK_MOTION_NOTIFY, GDK_ENTER_NOTIFY (normal crossing
// from outside), GDK_BUTTON_PRESS or GDK_BUTTON_RELEASE of `button` (a release holds that button's mask), or
// GDK_SCROLL (smooth, with no delta yet). The caller delivers and frees it.
GdkEvent* test_pointer_event(GdkEventType type, GtkWidget* widget, GdkWindow* window, double x, double y, guint button = 1);

// The time stamp GDK events carry, for events made here.
guint32 test_event_time();

}  // namespace morvo::shell
