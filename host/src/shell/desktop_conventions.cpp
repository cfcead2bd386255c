/*
 * Filters the web view's context menu and catches two Ctrl shortcuts before the page sees them.
 * One call connects both handlers to a view, and each gets the same conventions object back
 * through its user data pointer, so callbacks and the reporting flag are read when an event
 * arrives. The menu handler edits the menu WebKit built in place, and its return value decides
 * whether it is shown; the key handler's return value decides whether the key travels on.
 */
#include "shell/desktop_conventions.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <vector>

namespace morvo::shell {

namespace {

// Editing and text items only; everything else (navigation, reload, open or download a link or an image,
// inspect) is removed from the menu.
bool kept(WebKitContextMenuAction action) {
  // An action without a case here is dropped, which covers custom items and actions a newer WebKit
  // may add.
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* conventions = static_cast<const DesktopConventions*>(data);
  std::vector<WebKitContextMenuItem*> items;
  // The items are copied out first, since removing one while walking WebKit's own list would
  // invalidate the node being walked.
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(item->data));
  }
  bool last_was_separator = true;  // no separator at the top
  for (auto* item : items) {
    const bool separator = webkit_context_menu_item_is_separator(item);
    // With Back, separator, Copy, separator, Reload: Back goes, the first separator goes because
    // nothing kept precedes it, Copy and the second separator stay, and Reload goes.
    if (separator ? last_was_separator : !kept(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    last_was_separator = separator;
  }
  // The loop never keeps two separators in a row, so at most one can trail and one removal is
  // enough.
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu); last && webkit_context_menu_item_is_separator(last)) {
    webkit_context_menu_remove(menu, last);
  }
  const bool empty = webkit_context_menu_get_n_items(menu) == 0;
  if (conventions->report_menus) {
    nlohmann::json actions = nlohmann::json::array();
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
      auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
      if (!webkit_context_menu_item_is_separator(entry)) actions.push_back(webkit_context_menu_item_get_stock_action(entry));
    }
    std::printf("MORVO-MENU %s\n", actions.dump().c_str());
    std::fflush(stdout);
  }
  return empty;  // nothing left: no menu at all
}

gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* conventions = static_cast<const DesktopConventions*>(data);
  // The mask drops lock states such as Caps Lock, and the exact comparison lets Ctrl+Shift+Q
  // through to the page.
  const auto modifiers = key->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  // Caps Lock turns the key value into a capital, so it is lowered before comparing.
  const guint keyval = gdk_keyval_to_lower(key->keyval);
  if (keyval == GDK_KEY_q) {
    conventions->quit();
    return TRUE;
  }
  if (keyval == GDK_KEY_w) {
    conventions->close_window();
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void apply_desktop_conventions(WebKitWebView* view, const DesktopConventions* conventions) {
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), const_cast<DesktopConventions*>(conventions));
  // Connected handlers run before the view's own: the keys never reach the page.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), const_cast<DesktopConventions*>(conventions));
}

}  // namespace morvo::shell
