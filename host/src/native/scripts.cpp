/*
 * Looks a tool name up in a fixed table and returns its embedded script as a new string with the
 * shared prelude in front, or nothing when no row matches exactly.
 */
#include "native/embedded_scripts.hpp"
#include "native/native_tools.hpp"

#include <array>
#include <utility>

namespace morvo::native {

std::optional<std::string> script_for(std::string_view tool) {
  // Built once, on the first call. Rows point at the script views, so a script's text is copied
  // only when its tool is asked for.
  static const std::array<std::pair<std::string_view, const std::string_view*>, 6> handlers{{
      {"apple_calendar_list_events", &embedded::apple_calendar_list_events},
      {"apple_calendar_create_event", &embedded::apple_calendar_create_event},
      {"apple_mail_search", &embedded::apple_mail_search},
      {"apple_mail_send", &embedded::apple_mail_send},
      {"apple_notes_search", &embedded::apple_notes_search},
      {"apple_notes_create", &embedded::apple_notes_create},
  }};
  for (const auto& [name, handler] : handlers) {
    if (name == tool) return std::string(embedded::prelude) + std::string(*handler);
  }
  return std::nullopt;
}

}  // namespace morvo::native
