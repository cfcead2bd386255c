/*
 * Probes what the desktop permits. One session bus connection serves both accessibility checks,
 * the kind of session comes from environment variables, and key sending depends on the X server. A
 * probe that fails reads as false rather than as an error, and the resulting state is either
 * printed as JSON or turned into a refusal that tells the user what to change.
 */
#include "desktop_state.hpp"

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <cstdlib>
#include <memory>

namespace agent_desktop {

namespace {

// Applies to each call made through call_bus, so a silent bus service delays a command by a
// bounded time.
constexpr int kBusTimeoutMs = 5000;

template <typename T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Null stands for any failure, timeouts included, since no GError is asked for. Floating args are
// consumed by the call, so callers don't release them.
Variant call_bus(GDBusConnection* session, const char* interface, const char* method, GVariant* args) {
  return Variant(g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", interface, method, args, nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr));
}

// The accessibility bus is reachable when its address (given, or asked of the session bus) accepts a connection.
bool reach_bus(GDBusConnection* session) {
  // An address in the environment wins; the session bus is asked only when the variable is unset
  // or empty.
  std::string address = environment("AT_SPI_BUS_ADDRESS");
  if (address.empty() && session) {
    if (auto reply = call_bus(session, "org.a11y.Bus", "GetAddress", nullptr)) {
      const char* text = nullptr;
      // "&s" borrows the text from the reply, so it has to be copied into address before the reply
      // is released.
      g_variant_get(reply.get(), "(&s)", &text);
      address = text ? text : "";
    }
  }
  if (address.empty()) return false;
  std::unique_ptr<GDBusConnection, Unref<GDBusConnection>> bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  // The message bus flag makes connecting include the bus's Hello call, so a non-null result means
  // a bus answered and not merely that a socket opened.
  return bus != nullptr;
}

bool accessibility_enabled(GDBusConnection* session) {
  if (!session) return false;
  auto reply = call_bus(session, "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"));
  if (!reply) return false;
  GVariant* boxed = nullptr;
  // Get wraps the property in a variant. Unpacking "(v)" hands over a new reference to the inner
  // value, which Variant releases; its type is checked before it is read as a boolean.
  g_variant_get(reply.get(), "(v)", &boxed);
  Variant value(boxed);
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

std::string session_type() {
  const std::string declared = environment("XDG_SESSION_TYPE");
  // A login from a text console may declare "tty" although a display is in use: "tty" with DISPLAY
  // set gives "x11", and with neither display variable it stays "tty".
  if (!declared.empty() && declared != "tty" && declared != "unspecified") return declared;
  // Tested before DISPLAY, because a Wayland session usually sets both for its X clients.
  if (!environment("WAYLAND_DISPLAY").empty()) return "wayland";
  if (!environment("DISPLAY").empty()) return "x11";
  return declared.empty() ? "none" : declared;
}

// Only asks the server whether it offers the extension; no key is sent.
bool xtest_available() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int opcode = 0, event = 0, error = 0;
  const bool present = XQueryExtension(display, "XTEST", &opcode, &event, &error);
  XCloseDisplay(display);
  return present;
}

}  // namespace

DesktopState read_state() {
  DesktopState state;
  std::unique_ptr<GDBusConnection, Unref<GDBusConnection>> session(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  state.bus = reach_bus(session.get());
  // Without a bus the switch isn't asked for, so accessibility is never true while bus is false.
  state.accessibility = state.bus && accessibility_enabled(session.get());
  state.session = session_type();
  // Under Wayland, keys sent through the X server reach only X clients, and not through the compositor's focus.
  state.input = state.session != "wayland" && xtest_available();
  return state;
}

json state_json(const DesktopState& state) {
  return {{"bus", state.bus}, {"accessibility", state.accessibility}, {"session", state.session},
          {"input", state.input}};
}

std::optional<Failure> accessibility_refusal(const DesktopState& state) {
  // The bus comes first: without it accessibility is false as well, and advice to flip the switch
  // would miss the cause.
  if (!state.bus) {
    return Failure{"ACCESSIBILITY_UNAVAILABLE",
                   "The accessibility bus can't be reached: install at-spi2-core and sign in to a desktop session "
                   "with a session bus"};
  }
  if (!state.accessibility) {
    return Failure{"ACCESSIBILITY_OFF",
                   "Accessibility is turned off on this desktop: turn on assistive technologies in the desktop's "
                   "accessibility settings (or run `gsettings set org.gnome.desktop.interface "
                   "toolkit-accessibility true`), then restart the app to control"};
  }
  return std::nullopt;
}

std::optional<Failure> input_refusal(const DesktopState& state) {
  if (state.input) return std::nullopt;
  // Told apart from the case below because read_state leaves input false under Wayland without
  // trying X at all.
  if (state.session == "wayland") {
    return Failure{"INPUT_UNAVAILABLE",
                   "Keys can't be sent to other apps in a Wayland session: sign in to an X11 session to press keys"};
  }
  return Failure{"INPUT_UNAVAILABLE",
                 "Keys can't be sent: no X display with the XTest extension is available"};
}

}  // namespace agent_desktop
