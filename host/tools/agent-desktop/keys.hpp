#pragma once
// Key combinations as the tools write them ("return", "cmd+s", "ctrl+shift+t") and their sending through XTest.
#include "answer.hpp"

#include <string_view>
#include <vector>

namespace agent_desktop {

struct KeyCombo {
  std::vector<unsigned long> modifiers;  // keysyms pressed first, released last
  unsigned long key = 0;                 // keysym
};

// "cmd" and "command" mean Control here, as the shortcuts the tools name are those of the Mac.
Outcome<KeyCombo> parse_keys(std::string_view keys);

// Presses the combination on the X display the environment names.
Outcome<void> send_keys(const KeyCombo& combo);

}  // namespace agent_desktop
