#pragma once
// Owning handles on the accessibility objects of other apps, and the few questions asked of each.
#include <atspi/atspi.h>

#include <memory>
#include <string>
#include <vector>

namespace agent_desktop {

struct GObjectUnref {
  void operator()(void* object) const { if (object) g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectUnref>;
using Node = Owned<AtspiAccessible>;

// Each is null when the element does not have that interface.
inline Owned<AtspiEditableText> editable_text(AtspiAccessible* node) {
  return Owned<AtspiEditableText>(atspi_accessible_get_editable_text_iface(node));
}
inline Owned<AtspiValue> value_control(AtspiAccessible* node) {
  return Owned<AtspiValue>(atspi_accessible_get_value_iface(node));
}
inline Owned<AtspiText> text_content(AtspiAccessible* node) {
  return Owned<AtspiText>(atspi_accessible_get_text_iface(node));
}

std::string name_of(AtspiAccessible* node);
std::string role_of(AtspiAccessible* node);
int child_count(AtspiAccessible* node);
Node child_at(AtspiAccessible* node, int index);
unsigned process_of(AtspiAccessible* node);
bool has_state(AtspiAccessible* node, AtspiStateType state);
// The states a model needs to read the element ("checked", "focused", "disabled"...).
std::vector<std::string> notable_states(AtspiAccessible* node);
// An element one can act on: it has an action, editable text or a value.
bool interactive(AtspiAccessible* node);
// Its text or value as shown, cut to a readable length; empty when it has neither.
std::string value_of(AtspiAccessible* node);

}  // namespace agent_desktop
