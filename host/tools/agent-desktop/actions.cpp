/*
 * Carries out clicks, typing, value changes and key presses on other apps' elements. The first
 * three resolve a ref with find_element and work through the element's accessibility interfaces,
 * while press sends keys to whatever has the focus, after bringing the named app forward if one is
 * given. Failures return as an error code with a message, and success is a JSON null.
 */
#include "actions.hpp"

#include "apps.hpp"
#include "keys.hpp"
#include "own_window.hpp"
#include "snapshot.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace agent_desktop {

namespace {

// Consumes the error: its message is copied before it is freed, so the caller must not touch the
// pointer afterwards. The fallback serves when there is no error or it has no message.
std::string message_of(GError* error, const char* fallback) {
  std::string out = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return out;
}

Outcome<json> action_failed(GError* error, const char* what) {
  return fail("ACTION_FAILED", message_of(error, what));
}

bool focus(AtspiAccessible* node) {
  Owned<AtspiComponent> component(atspi_accessible_get_component_iface(node));
  return component && atspi_component_grab_focus(component.get(), nullptr);
}

// Accepts only text that strtod consumes to the end: "2.5" passes, "12px" stops at "p" and is
// refused.
Outcome<double> number(const std::string& text) {
  // strtod does not clear errno on success, so a stale value would otherwise look like a range
  // error.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because there end points at the terminator just as after a full
  // parse. The finite test refuses "inf" and "nan", which strtod parses without error.
  if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(value)) {
    return fail("INVALID_VALUE", "\"" + text + "\" is not a number, and this element takes only numbers");
  }
  return value;
}

// The first focusable, shown element in the window: grabbing its focus raises the window.
Node first_focusable(AtspiAccessible* node, int depth) {
  // Bounds the recursion, so a very deep or cyclic tree still ends.
  if (depth > 32) return nullptr;
  for (int i = 0, count = child_count(node); i < count; ++i) {
    Node child = child_at(node, i);
    // A child that is not showing is skipped with its whole subtree.
    if (!child || !has_state(child.get(), ATSPI_STATE_SHOWING)) continue;
    // The child is tested before its descendants, so a focusable container wins over the elements
    // inside it.
    if (has_state(child.get(), ATSPI_STATE_FOCUSABLE) && has_state(child.get(), ATSPI_STATE_ENABLED)) return child;
    if (Node inner = first_focusable(child.get(), depth + 1)) return inner;
  }
  return nullptr;
}

// Succeeds at once if one of the app's windows is already active, leaving the focus where it is;
// otherwise works on the first window listed.
Outcome<void> bring_forward(const std::string& app) {
  auto apps = apps_named(app);
  if (apps.empty()) return fail("APP_NOT_FOUND", app + " is not running, or shows nothing to accessibility");
  auto windows = windows_of(apps);
  if (windows.empty()) return fail("WINDOW_NOT_FOUND", app + " has no open window");
  for (const auto& window : windows) {
    if (has_state(window.node.get(), ATSPI_STATE_ACTIVE)) return {};
  }
  const Window& window = windows.front();
  Node target = first_focusable(window.node.get(), 0);
  if (!target || !focus(target.get())) return fail("ACTION_FAILED", "The window of " + app + " can't be brought forward");
  // The window becomes active once the display server has given it the focus (slowly on a loaded machine).
  for (int waited = 0; waited < 200 && !has_state(window.node.get(), ATSPI_STATE_ACTIVE); ++waited) {
    // 200 rounds of 50 ms limit the wait to about 10 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

}  // namespace

Outcome<json> click(const std::string& ref) {
  auto found = find_element(ref);
  if (!found) return std::unexpected(found.error());
  Owned<AtspiAction> action(atspi_accessible_get_action_iface(found->node.get()));
  if (!action || atspi_action_get_n_actions(action.get(), nullptr) < 1) {
    return fail("NOT_ACTIONABLE", "That element can't be clicked");
  }
  GError* error = nullptr;
  // Index 0 is the element's first action; the count check above guarantees that it exists.
  if (!atspi_action_do_action(action.get(), 0, &error)) return action_failed(error, "The click failed");
  return nullptr;
}

// Inserts at the caret and keeps the existing text, whereas set_value replaces the contents.
Outcome<json> type_text(const std::string& ref, const std::string& text) {
  auto found = find_element(ref);
  if (!found) return std::unexpected(found.error());
  AtspiAccessible* node = found->node.get();
  auto editable = editable_text(node);
  if (!editable) return fail("NOT_EDITABLE", "That element does not take text");
  // The result is ignored: text is inserted through the interface, not by key events, so it does
  // not depend on the focus. Empty text therefore does no more than request the focus.
  focus(node);
  if (text.empty()) return nullptr;
  auto shown = text_content(node);
  int caret = shown ? atspi_text_get_caret_offset(shown.get(), nullptr) : -1;
  // With no usable caret the text goes at the end, or at position 0 when the element has no text
  // interface to count characters with.
  if (caret < 0) caret = shown ? std::max(0, atspi_text_get_character_count(shown.get(), nullptr)) : 0;
  GError* error = nullptr;
  // The position counts characters but the length is in bytes, so "é" has a length of 2.
  if (!atspi_editable_text_insert_text(editable.get(), caret, text.c_str(), static_cast<int>(text.size()), &error)) {
    return action_failed(error, "The text could not be typed");
  }
  return nullptr;
}

Outcome<json> set_value(const std::string& ref, const std::string& value) {
  auto found = find_element(ref);
  if (!found) return std::unexpected(found.error());
  AtspiAccessible* node = found->node.get();
  GError* error = nullptr;
  // A spin button takes text as well, but only its number is its value.
  if (auto control = value_control(node)) {
    auto wanted = number(value);
    if (!wanted) return std::unexpected(wanted.error());
    const double low = atspi_value_get_minimum_value(control.get(), nullptr);
    const double high = atspi_value_get_maximum_value(control.get(), nullptr);
    // Both bounds are allowed: with a range of 0 to 10, 10 is set and 10.5 is refused, and the
    // error carries the range for the caller.
    if (*wanted < low || *wanted > high) {
      return fail("INVALID_VALUE", value + " is outside what this element takes",
                  json{{"minimum", low}, {"maximum", high}});
    }
    if (!atspi_value_set_current_value(control.get(), *wanted, &error)) {
      return action_failed(error, "The value could not be set");
    }
    return nullptr;
  }
  if (auto editable = editable_text(node)) {
    if (!atspi_editable_text_set_text_contents(editable.get(), value.c_str(), &error)) {
      return action_failed(error, "The value could not be set");
    }
    return nullptr;
  }
  return fail("NOT_EDITABLE", "That element has no value to set");
}

// An empty app name skips the lookup and the raising, so the keys go to the current focus.
Outcome<json> press(const std::string& app, const std::string& keys) {
  // Parsing comes first so that a malformed combination fails before any window is raised.
  auto combo = parse_keys(keys);
  if (!combo) return std::unexpected(combo.error());
  if (!app.empty()) {
    // Every process matching the name is checked before bring_forward can change the focus. If
    // none matches, the loop does nothing and bring_forward reports APP_NOT_FOUND.
    for (const auto& named : apps_named(app)) {
      if (auto refused = refuse_ours(named.pid); !refused) return std::unexpected(refused.error());
    }
    if (auto forward = bring_forward(app); !forward) return std::unexpected(forward.error());
  }
  // The keys go to whichever window has the focus, whatever app was asked for.
  if (auto refused = refuse_focus_on_ours(); !refused) return std::unexpected(refused.error());
  if (auto sent = send_keys(*combo); !sent) return std::unexpected(sent.error());
  return nullptr;
}

}  // namespace agent_desktop
