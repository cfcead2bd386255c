#pragma once
// What the desktop allows: the accessibility bus, whether accessibility is switched on, and whether keys can
// be sent to other apps.
#include "answer.hpp"

#include <optional>
#include <string>

namespace agent_desktop {

struct DesktopState {
  bool bus = false;            // the accessibility bus answered
  bool accessibility = false;  // the desktop's accessibility switch (org.a11y.Status IsEnabled)
  std::string session;         // "x11", "wayland" or what the login session says
  bool input = false;          // keys can be sent (an X display with the XTest extension, not Wayland)
};

DesktopState read_state();
json state_json(const DesktopState& state);

// The refusal for commands that read or act on other apps' elements, when they can't.
std::optional<Failure> accessibility_refusal(const DesktopState& state);
// The refusal for pressing keys.
std::optional<Failure> input_refusal(const DesktopState& state);

}  // namespace agent_desktop
