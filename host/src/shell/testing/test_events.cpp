/*
 * Builds synthetic GDK pointer events complete enough to be handed to a widget. The caller's
 * window coordinates are turned into root coordinates, and the event kind decides which member of
 * the union is filled in.
 */
#include "shell/testing/test_events.hpp"

namespace morvo::shell {

namespace {

// The fields every pointer event kind has under its own name in the event union.
template <class Fields>
void place(Fields& fields, GdkWindow* window, double x, double y, int root_x, int root_y) {
  // gdk_event_free() drops a reference to the window, so the event needs one of its own.
  fields.window = GDK_WINDOW(g_object_ref(window));
  fields.time = test_event_time();
  fields.x = x;
  fields.y = y;
  fields.x_root = root_x;
  fields.y_root = root_y;
}

}  // namespace

// Microseconds to milliseconds; the 32-bit value wraps after about 49.7 days.
guint32 test_event_time() { return static_cast<guint32>(g_get_monotonic_time() / 1000); }

GdkDevice* test_pointer(GtkWidget* widget) {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

GdkEvent* test_pointer_event(GdkEventType type, GtkWidget* widget, GdkWindow* window, double x, double y, guint button) {
  GdkEvent* event = gdk_event_new(type);
  int root_x = 0, root_y = 0;
  gdk_window_get_root_coords(window, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
  gdk_event_set_device(event, test_pointer(widget));
  switch (type) {
    case GDK_MOTION_NOTIFY:
      place(event->motion, window, x, y, root_x, root_y);
      break;
    case GDK_ENTER_NOTIFY:
      place(event->crossing, window, x, y, root_x, root_y);
      event->crossing.mode = GDK_CROSSING_NORMAL;
      event->crossing.detail = GDK_NOTIFY_ANCESTOR;
      break;
    case GDK_SCROLL:
      place(event->scroll, window, x, y, root_x, root_y);
      event->scroll.direction = GDK_SCROLL_SMOOTH;
      gdk_event_set_source_device(event, test_pointer(widget));
      break;
    default:
      place(event->button, window, x, y, root_x, root_y);
      event->button.button = button;
      // The state describes the moment before the event: nothing held on a press, the button
      // itself on a release. Button 3 shifts the first mask by two, which gives GDK_BUTTON3_MASK.
      event->button.state = type == GDK_BUTTON_RELEASE ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
      break;
  }
  return event;
}

}  // namespace morvo::shell
