#pragma once
// The script files under scripts/, compiled into the host at build time.
#include <string_view>

namespace morvo::native::embedded {

extern const std::string_view prelude;
extern const std::string_view apple_calendar_list_events;
extern const std::string_view apple_calendar_create_event;
extern const std::string_view apple_mail_search;
extern const std::string_view apple_mail_send;
extern const std::string_view apple_notes_search;
extern const std::string_view apple_notes_create;

}  // namespace morvo::native::embedded
