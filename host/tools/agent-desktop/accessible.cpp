/*
 * Reads the accessibility objects of other apps through AT-SPI and turns them into plain strings,
 * numbers and flags. Handles and strings returned by the library are released here, so callers get
 * ordinary values or owning Nodes. Calls that can report an error are given a null error pointer,
 * so a failed query shows up only as an empty or default result.
 */
#include "accessible.hpp"

#include <cmath>
#include <cstdio>

namespace agent_desktop {

namespace {

constexpr int kValueCharacters = 200;

// Takes ownership of text and frees it after copying; null becomes an empty string, and g_free
// accepts null.
std::string take(gchar* text) {
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// At most `limit` characters, never splitting one.
std::string cut(const std::string& text, int limit) {
  // The character functions below need valid UTF-8, so this check has to come first.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return take(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  }
  if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) <= limit) return text;
  const char* end = g_utf8_offset_to_pointer(text.data(), limit);
  return std::string(text.data(), end) + "…";
}

}  // namespace

std::string name_of(AtspiAccessible* node) { return take(atspi_accessible_get_name(node, nullptr)); }
std::string role_of(AtspiAccessible* node) { return take(atspi_accessible_get_role_name(node, nullptr)); }

int child_count(AtspiAccessible* node) {
  const int count = atspi_accessible_get_child_count(node, nullptr);
  return count < 0 ? 0 : count;
}

Node child_at(AtspiAccessible* node, int index) { return Node(atspi_accessible_get_child_at_index(node, index, nullptr)); }

unsigned process_of(AtspiAccessible* node) { return atspi_accessible_get_process_id(node, nullptr); }

bool has_state(AtspiAccessible* node, AtspiStateType state) {
  Owned<AtspiStateSet> states(atspi_accessible_get_state_set(node));
  return states && atspi_state_set_contains(states.get(), state);
}

// All words come from one fetched state set, in table order with "disabled" last. Without a state
// set the result is empty, not "disabled".
std::vector<std::string> notable_states(AtspiAccessible* node) {
  Owned<AtspiStateSet> states(atspi_accessible_get_state_set(node));
  std::vector<std::string> out;
  if (!states) return out;
  const std::pair<AtspiStateType, const char*> shown[] = {
      {ATSPI_STATE_FOCUSED, "focused"}, {ATSPI_STATE_CHECKED, "checked"}, {ATSPI_STATE_SELECTED, "selected"},
      {ATSPI_STATE_EXPANDED, "expanded"}, {ATSPI_STATE_PRESSED, "pressed"}};
  for (const auto& [state, word] : shown) {
    if (atspi_state_set_contains(states.get(), state)) out.emplace_back(word);
  }
  // Disabled is read from the absence of ENABLED, unlike the table's states, which are reported
  // when present.
  if (!atspi_state_set_contains(states.get(), ATSPI_STATE_ENABLED)) out.emplace_back("disabled");
  return out;
}

bool interactive(AtspiAccessible* node) {
  if (editable_text(node) || value_control(node)) return true;
  Owned<AtspiAction> action(atspi_accessible_get_action_iface(node));
  return action && atspi_action_get_n_actions(action.get(), nullptr) > 0;
}

// Text wins over a numeric value, but empty text falls through, so an element with no characters
// and the value 3 yields "3".
std::string value_of(AtspiAccessible* node) {
  if (auto text = text_content(node)) {
    const int length = atspi_text_get_character_count(text.get(), nullptr);
    if (length > 0) {
      // One character beyond the limit is fetched so that cut can tell full from overlong: 200
      // characters come back unchanged, while 201 become the first 200 plus an ellipsis.
      return cut(take(atspi_text_get_text(text.get(), 0, std::min(length, kValueCharacters + 1), nullptr)),
                 kValueCharacters);
    }
  }
  if (auto value = value_control(node)) {
    const double current = atspi_value_get_current_value(value.get(), nullptr);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%g", current);
    return shown;
  }
  return {};
}

}  // namespace agent_desktop
