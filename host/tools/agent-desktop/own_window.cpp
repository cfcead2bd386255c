/*
 * Tells whether a process, or the window about to receive keys, belongs to the host. A process is
 * checked by climbing from parent to parent through /proc until the host's id turns up. For keys,
 * the X focus is resolved to a window, the window to a process id through its own or an ancestor's
 * property, and that id takes the same climb. The host's id is read from the environment on each
 * check, and without one both checks let everything pass.
 */
#include "own_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace agent_desktop {

namespace {

std::optional<unsigned> host_pid() {
  const char* named = std::getenv("MORVO_HOST_PID");
  if (!named || !*named) return std::nullopt;
  char* end = nullptr;
  const unsigned long pid = std::strtoul(named, &end, 10);
  // The number must run to the end of the value, so "812x" counts as no host. 0 and 1 are turned
  // down too: is_ours ends its climb before comparing process 1 and could never match them.
  if (*end != '\0' || pid <= 1) return std::nullopt;
  return static_cast<unsigned>(pid);
}

// The parent named in /proc/PID/stat (after the parenthesised command, which may itself hold spaces).
std::optional<unsigned> parent_of(unsigned pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The last parenthesis is the one that counts: in "812 (my) app) S 640" the command is "my)
  // app", and what remains starts with the state "S" and the parent 640.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  unsigned parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

Outcome<void> own_window() {
  return fail("OWN_WINDOW", "The desktop agent does not act on Morvo AI's own windows or the processes it started");
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The _NET_WM_PID of the window or the nearest of its ancestors that has one.
std::optional<unsigned> window_pid(Display* x, Window window) {
  // True means the atom is looked up but not created; if it doesn't exist, no window can carry the
  // property.
  const Atom property = XInternAtom(x, "_NET_WM_PID", True);
  if (property == None) return std::nullopt;
  for (int depth = 0; window != None && depth < 64; ++depth) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success) {
      std::optional<unsigned> pid;
      // Xlib hands out format 32 items as unsigned long, even where that is 64 bits wide, so the
      // data must be read through that type.
      if (data && type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<unsigned>(*reinterpret_cast<unsigned long*>(data));
      if (data) XFree(data);
      if (pid) return pid;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(x, window, &root, &parent, &children, &n)) return std::nullopt;
    if (children) XFree(children);
    // The climb ends at a top-level window; the root isn't searched as an ancestor, since it
    // belongs to no single app.
    if (parent == root) return std::nullopt;
    window = parent;
  }
  return std::nullopt;
}

// The window that takes keys: the focus window, or under PointerRoot the deepest window under the pointer.
Window key_window(Display* x) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(x, &focus, &revert);
  // PointerRoot is a special value and not a window that can be queried. None is passed on for the
  // caller to handle.
  if (focus != PointerRoot) return focus;
  Window at = DefaultRootWindow(x);
  for (int depth = 0; depth < 64; ++depth) {
    Window root = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // Each round goes one level down; when no child lies under the pointer, the window reached so
    // far is the deepest.
    if (!XQueryPointer(x, at, &root, &child, &rx, &ry, &wx, &wy, &mask) || child == None) break;
    at = child;
  }
  return at;
}

}  // namespace

bool is_ours(unsigned pid) {
  const auto host = host_pid();
  if (!host || pid == 0) return false;
  // Ancestors are walked up to the first process, bounded in case /proc answers a cycle mid-change.
  for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
    // Compared before the first step up, so the host itself counts as well as its descendants.
    if (pid == *host) return true;
    const auto parent = parent_of(pid);
    if (!parent) return false;
    pid = *parent;
  }
  return false;
}

Outcome<void> refuse_ours(unsigned pid) {
  if (is_ours(pid)) return own_window();
  return {};
}

Outcome<void> refuse_focus_on_ours() {
  // Without a host there is nothing to protect, so no display is opened.
  if (!host_pid()) return {};
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return fail("INPUT_UNAVAILABLE", "The X display can't be opened");
  const Window window = key_window(display.get());
  // With no focus window the server discards key events, so they reach nobody.
  if (window == None) return {};
  if (auto pid = window_pid(display.get(), window); pid && is_ours(*pid)) return own_window();
  return {};
}

}  // namespace agent_desktop
