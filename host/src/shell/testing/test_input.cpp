/*
 * Carries out test requests against the web view: clicks, scrolling, keys, typed text, snapshots
 * and clipboard reads. is_test_input() picks out such messages and handle_test_input() runs the
 * first kind it finds. Input events are made here and handed straight to the widget, so their
 * answer is given before returning; snapshots and clipboard reads finish later in callbacks that
 * own the answer function.
 */
#include "shell/testing/test_input.hpp"

#include "shell/testing/test_events.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

namespace morvo::shell {

namespace {

using nlohmann::json;

GdkDevice* keyboard_of(GtkWidget* widget) {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

// Takes ownership of the event: it is freed here, along with its window reference, and must not be
// used afterwards. The event goes directly to the widget and does not pass through the main loop's
// queue.
void deliver(GtkWidget* widget, GdkEvent* event) {
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

// A pointer event at (x, y) of the web view's own window.
GdkEvent* pointer_event(GdkEventType type, GtkWidget* widget, double x, double y, guint pressed = 1) {
  return test_pointer_event(type, widget, gtk_widget_get_window(widget), x, y, pressed);
}

// A smooth scroll of (dx, dy) wheel steps with the pointer at (x, y), as a touchpad or wheel sends it.
GdkEvent* scroll_event(GtkWidget* widget, double x, double y, double dx, double dy) {
  GdkEvent* event = pointer_event(GDK_SCROLL, widget, x, y);
  event->scroll.delta_x = dx;
  event->scroll.delta_y = dy;
  return event;
}

// The DOM's key names for keys that are not characters, as GDK names them.
const std::map<std::string, std::string> kKeyNames = {
    {"Enter", "Return"},      {"Escape", "Escape"},    {"Tab", "Tab"},       {"Backspace", "BackSpace"},
    {"Delete", "Delete"},     {"ArrowUp", "Up"},       {"ArrowDown", "Down"}, {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},  {"Home", "Home"},        {"End", "End"},        {" ", "space"},
};

// Named keys are looked up first, since "Enter" would otherwise be read as the character "E".
// Anything else is taken as UTF-8 text; a malformed or cut-off sequence comes back as -1 or -2 and
// becomes GDK_KEY_VoidSymbol, which the caller refuses.
guint keyval_of(const std::string& key) {
  if (auto named = kKeyNames.find(key); named != kKeyNames.end()) return gdk_keyval_from_name(named->second.c_str());
  gunichar character = g_utf8_get_char_validated(key.c_str(), static_cast<gssize>(key.size()));
  if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2)) return GDK_KEY_VoidSymbol;
  return gdk_unicode_to_keyval(character);
}

// Combines the names into one mask: ["ctrl", "shift"] gives GDK_CONTROL_MASK | GDK_SHIFT_MASK.
// Unknown names and entries that are not strings are skipped, and a value that is not an array
// means no modifiers.
GdkModifierType modifiers_of(const json& names) {
  int state = 0;
  if (!names.is_array()) return GdkModifierType(0);
  for (const auto& name : names) {
    if (!name.is_string()) continue;
    auto text = name.get<std::string>();
    if (text == "ctrl") state |= GDK_CONTROL_MASK;
    if (text == "shift") state |= GDK_SHIFT_MASK;
    if (text == "alt") state |= GDK_MOD1_MASK;
    if (text == "meta") state |= GDK_META_MASK | GDK_SUPER_MASK;
  }
  return GdkModifierType(state);
}

// Sends a press and a release of one key. The state is exactly what the caller passes: no separate
// events are sent for the modifier keys, and an upper-case letter does not add shift by itself.
void send_key(GtkWidget* widget, guint keyval, GdkModifierType state) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint16 code = 0;
  guint8 group = 0;
  // Finds a physical key that yields this symbol and takes the first match. A character the
  // keyboard layout lacks keeps code and group 0 and is still sent with its key value.
  if (gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0) {
    code = static_cast<guint16>(keys[0].keycode);
    group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    auto& key = event->key;
    // The event owns a reference to the window, which is released when deliver() frees it.
    key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    key.time = test_event_time();
    key.state = state;
    key.keyval = keyval;
    key.hardware_keycode = code;
    key.group = group;
    gdk_event_set_device(event, keyboard_of(widget));
    deliver(widget, event);
  }
}

// Ends a snapshot request: writes the PNG, then answers with its size in pixels or with an error.
// `pending` holds the path and the answer function and is freed here on both paths.
void snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<std::pair<std::string, std::function<void(json)>>*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    pending->second(json{{"error", error ? error->message : "no snapshot"}});
    if (error) g_error_free(error);
  } else {
    cairo_status_t status = cairo_surface_write_to_png(surface, pending->first.c_str());
    json answer = status == CAIRO_STATUS_SUCCESS
                      ? json{{"width", cairo_image_surface_get_width(surface)}, {"height", cairo_image_surface_get_height(surface)}}
                      : json{{"error", cairo_status_to_string(status)}};
    cairo_surface_destroy(surface);
    pending->second(answer);
  }
  delete pending;
}

// The text is null when the clipboard holds none, and the test then gets {"text": null}, which
// differs from an empty string. The heap copy of the answer function is used once and freed.
void clipboard_text(GtkClipboard*, const gchar* text, gpointer data) {
  auto* answer = static_cast<std::function<void(json)>*>(data);
  (*answer)(json{{"text", text ? json(text) : json(nullptr)}});
  delete answer;
}

}  // namespace

// Looks only at which keys are present; their values are checked in handle_test_input(). A kind
// added here needs a branch there too, or its request would never be answered.
bool is_test_input(const json& message) {
  if (!message.is_object()) return false;
  for (const char* kind : {"click", "wheel", "keys", "text", "snapshot", "clipboard"}) {
    if (message.contains(kind)) return true;
  }
  return false;
}

// Expects a message that is_test_input() accepted, since one of no known kind gets no answer. With
// several kinds in one message only the first in the order below runs. Each branch answers once
// and returns.
void handle_test_input(WebKitWebView* view, const json& message, std::function<void(json)> answer) {
  GtkWidget* widget = GTK_WIDGET(view);
  // Only these four need a view that is on screen. A snapshot needs just the view, and a clipboard
  // read not even that.
  bool input = message.contains("click") || message.contains("wheel") || message.contains("keys") || message.contains("text");
  if (input && (!view || !gtk_widget_get_window(widget))) {
    answer(json{{"error", "the view is not on screen"}});
    return;
  }
  // Keys typed later should reach a page that has the focus, so even a wheel request takes it.
  if (input) gtk_widget_grab_focus(widget);
  if (message.contains("click")) {
    const auto& at = message["click"];
    if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number()) {
      answer(json{{"error", "click takes [x, y]"}});
      return;
    }
    double x = at[0].get<double>(), y = at[1].get<double>();
    // {button: 3} is the secondary button, which opens the context menu; {count: 2} clicks twice at once, as
    // a double click does (two answers apart could miss the double-click time on a loaded machine).
    const guint pressed = message.value("button", 1) == 3 ? 3 : 1;
    // Any count other than 2 means one click, just as any button other than 3 means the primary
    // one.
    const int clicks = message.value("count", 1) == 2 ? 2 : 1;
    // Moves the pointer there first, as a real mouse would, so the page sees it arrive before the
    // press.
    deliver(widget, pointer_event(GDK_MOTION_NOTIFY, widget, x, y));
    for (int click = 0; click < clicks; ++click) {
      deliver(widget, pointer_event(GDK_BUTTON_PRESS, widget, x, y, pressed));
      deliver(widget, pointer_event(GDK_BUTTON_RELEASE, widget, x, y, pressed));
    }
    // Null says that the events were handed to the widget. The page runs in another process and
    // may not have handled them yet.
    answer(nullptr);
    return;
  }
  if (message.contains("wheel")) {
    const auto& wheel = message["wheel"];
    bool numbers = wheel.is_array() && wheel.size() == 4;
    // The size is checked before any index is used, and the loop stops at the first entry that is
    // not a number.
    for (std::size_t i = 0; numbers && i < 4; ++i) numbers = wheel[i].is_number();
    if (!numbers) {
      answer(json{{"error", "wheel takes [x, y, dx, dy]"}});
      return;
    }
    const double x = wheel[0].get<double>(), y = wheel[1].get<double>();
    deliver(widget, pointer_event(GDK_MOTION_NOTIFY, widget, x, y));
    // [100, 200, 0, 3] puts the pointer at (100, 200) and scrolls by three vertical steps.
    deliver(widget, scroll_event(widget, x, y, wheel[2].get<double>(), wheel[3].get<double>()));
    answer(nullptr);
    return;
  }
  if (message.contains("keys")) {
    const auto& keys = message["keys"];
    // A missing or malformed key takes the same value as an unknown one, so a single test below
    // refuses both.
    guint keyval = keys.is_object() && keys.contains("key") && keys["key"].is_string()
                       ? keyval_of(keys["key"].get<std::string>())
                       : GDK_KEY_VoidSymbol;
    if (keyval == GDK_KEY_VoidSymbol) {
      answer(json{{"error", "keys takes {key, modifiers}"}});
      return;
    }
    send_key(widget, keyval, modifiers_of(keys.value("modifiers", json::array())));
    answer(nullptr);
    return;
  }
  if (message.contains("text")) {
    if (!message["text"].is_string()) {
      answer(json{{"error", "text takes a string"}});
      return;
    }
    std::string text = message["text"].get<std::string>();
    // Steps by character and not by byte: "hé" is three bytes but two key presses. The local copy
    // keeps the pointer valid throughout the loop.
    for (const char* at = text.c_str(); *at; at = g_utf8_next_char(at)) {
      send_key(widget, gdk_unicode_to_keyval(g_utf8_get_char(at)), GdkModifierType(0));
    }
    answer(nullptr);
    return;
  }
  if (message.contains("snapshot")) {
    if (!view || !message["snapshot"].is_string()) {
      answer(json{{"error", "snapshot takes a file path"}});
      return;
    }
    // The snapshot finishes after this function has returned, so the path and the answer move to
    // the heap; snapshot_done() frees them. `answer` is empty from here on.
    auto* pending = new std::pair<std::string, std::function<void(json)>>(message["snapshot"].get<std::string>(), std::move(answer));
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshot_done,
                                 pending);
    return;
  }
  if (message.contains("clipboard")) {
    // What another application would paste: the text of the system clipboard, read the way GTK offers it.
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    // The request may be answered later, so the callback gets its own copy of the answer function
    // and deletes it.
    gtk_clipboard_request_text(clipboard, clipboard_text, new std::function<void(json)>(std::move(answer)));
    return;
  }
}

}  // namespace morvo::shell
