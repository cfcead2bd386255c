/*
 * Reads a key combination from text and plays it through XTest. Parsing needs no display: it
 * splits the text at plus signs and maps the last part to a key and those before it to modifiers,
 * all as keysyms. Sending translates the keysyms into keycodes of the current keyboard, presses
 * the modifiers, taps the key and releases the modifiers in reverse. Every keycode is looked up
 * before the first event, so an unknown key fails without leaving a modifier held down.
 */
#include "keys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>

namespace agent_desktop {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking the byte as unsigned char matters: std::tolower is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

const std::map<std::string, unsigned long>& modifier_names() {
  static const std::map<std::string, unsigned long> names = {
      {"cmd", XK_Control_L},   {"command", XK_Control_L}, {"ctrl", XK_Control_L}, {"control", XK_Control_L},
      {"shift", XK_Shift_L},   {"alt", XK_Alt_L},         {"option", XK_Alt_L},   {"opt", XK_Alt_L},
      {"super", XK_Super_L},   {"win", XK_Super_L},       {"meta", XK_Super_L},
  };
  return names;
}

const std::map<std::string, unsigned long>& key_names() {
  // "delete" is the key above return on the Mac, which erases backwards.
  static const std::map<std::string, unsigned long> names = {
      {"return", XK_Return},     {"enter", XK_Return},       {"tab", XK_Tab},
      {"escape", XK_Escape},     {"esc", XK_Escape},         {"space", XK_space},
      {"backspace", XK_BackSpace}, {"delete", XK_BackSpace}, {"forwarddelete", XK_Delete},
      {"up", XK_Up},             {"down", XK_Down},          {"left", XK_Left},
      {"right", XK_Right},       {"arrowup", XK_Up},         {"arrowdown", XK_Down},
      {"arrowleft", XK_Left},    {"arrowright", XK_Right},   {"home", XK_Home},
      {"end", XK_End},           {"pageup", XK_Page_Up},     {"pagedown", XK_Page_Down},
      {"plus", XK_plus},         {"minus", XK_minus},
  };
  return names;
}

// The order of lookups decides: a single printable character, the table, function keys, then X's
// names. A single character keeps its case, so "S" stays a capital and send_keys adds Shift for
// it.
Outcome<unsigned long> key_symbol(std::string_view name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name.front());
    if (c >= 0x20 && c < 0x7F) return static_cast<unsigned long>(c);  // Latin-1 keysyms are the code points
  }
  // The table and the function keys ignore case. X's own names are case-sensitive, so the last
  // lookup uses the text as it was given.
  const std::string folded = lower(name);
  if (auto found = key_names().find(folded); found != key_names().end()) return found->second;
  if (folded.size() >= 2 && folded.front() == 'f' && std::all_of(folded.begin() + 1, folded.end(), ::isdigit)) {
    const int number = std::stoi(folded.substr(1));
    // These keysyms are consecutive, so "f12" becomes XK_F1 + 11; "f0" and "f25" fall through to
    // X's names.
    if (number >= 1 && number <= 24) return XK_F1 + static_cast<unsigned long>(number - 1);
  }
  // X's own names ("KP_Enter", "Insert") for what the table lacks.
  const KeySym named = XStringToKeysym(std::string(name).c_str());
  if (named != NoSymbol) return named;
  return fail("INVALID_KEYS", "Unknown key \"" + std::string(name) + "\"");
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

}  // namespace

Outcome<KeyCombo> parse_keys(std::string_view keys) {
  std::vector<std::string> parts;
  std::string current;
  // In "ctrl++" the first plus closes the part "ctrl"; the second finds nothing gathered and
  // becomes the part "+" itself. Leading spaces of a part are dropped, while spaces inside it are
  // kept.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A "+" that ends the text or follows another "+" is the plus key itself.
    if (keys[i] == '+' && !current.empty()) {
      parts.push_back(current);
      current.clear();
    } else if (keys[i] != ' ' || !current.empty()) {
      current += keys[i];
    }
  }
  while (!current.empty() && current.back() == ' ') current.pop_back();
  if (!current.empty()) parts.push_back(current);
  if (parts.empty()) return fail("INVALID_KEYS", "No key given");

  KeyCombo combo;
  // Stops before the last part, which is the key. "ctrl+a+b" therefore fails on "a", and a single
  // part leaves the modifiers empty.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto found = modifier_names().find(lower(parts[i]));
    if (found == modifier_names().end()) {
      return fail("INVALID_KEYS", "\"" + parts[i] + "\" is not a modifier (cmd, ctrl, shift, alt, super)");
    }
    combo.modifiers.push_back(found->second);
  }
  auto key = key_symbol(parts.back());
  if (!key) return std::unexpected(key.error());
  combo.key = *key;
  return combo;
}

Outcome<void> send_keys(const KeyCombo& combo) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return fail("INPUT_UNAVAILABLE", "The X display can't be opened");
  Display* x = display.get();

  std::vector<KeyCode> held;
  for (unsigned long modifier : combo.modifiers) {
    const KeyCode code = XKeysymToKeycode(x, modifier);
    // Xlib answers 0 for a keysym that no key of the current mapping carries.
    if (code == 0) return fail("INVALID_KEYS", "This keyboard has no such modifier key");
    held.push_back(code);
  }
  const KeyCode code = XKeysymToKeycode(x, combo.key);
  if (code == 0) return fail("INVALID_KEYS", "This keyboard has no key for that character");
  // A symbol on the shifted level of its key (capitals, "!") needs Shift as well.
  if (XkbKeycodeToKeysym(x, code, 0, 0) != combo.key && XkbKeycodeToKeysym(x, code, 0, 1) == combo.key) {
    // On a US layout the key of "!" gives "1" at level 0 and "!" at level 1, so Shift is added.
    // The search keeps it from being pressed twice when the combination already names it, as in
    // "shift+!".
    const KeyCode shift = XKeysymToKeycode(x, XK_Shift_L);
    if (shift != 0 && std::find(held.begin(), held.end(), shift) == held.end()) held.push_back(shift);
  }

  // Modifiers go down first and come up last, so the key's press and release both happen while
  // they are held.
  for (KeyCode modifier : held) XTestFakeKeyEvent(x, modifier, True, CurrentTime);
  XTestFakeKeyEvent(x, code, True, CurrentTime);
  XTestFakeKeyEvent(x, code, False, CurrentTime);
  for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(x, *it, False, CurrentTime);
  // Flushes the queued events and waits until the server has processed them before success is
  // reported.
  XSync(x, False);
  return {};
}

}  // namespace agent_desktop
