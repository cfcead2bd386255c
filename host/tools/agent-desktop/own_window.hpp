#pragma once
// The host that runs this agent must never be its target: the assistant could otherwise snapshot the host's
// window and press a focused "Allow" on its own approval card. The host names itself in MORVO_HOST_PID;
// it and every process it started (the web process that holds the page's accessible objects among them)
// are refused, and so is any key press while one of their windows has the keyboard focus, since synthetic
// keys go to whatever window is focused.
#include "answer.hpp"

namespace agent_desktop {

// Whether the process is the host or one of its descendants; false when no host named itself.
bool is_ours(unsigned pid);

// OWN_WINDOW when the process is ours.
Outcome<void> refuse_ours(unsigned pid);

// OWN_WINDOW when the window that would take synthetic keys belongs to the host or a descendant.
Outcome<void> refuse_focus_on_ours();

}  // namespace agent_desktop
