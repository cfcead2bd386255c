#pragma once
// Calendar: the desktop's calendar service (evolution-data-server) through its client library. Events are
// read from its instance generation, so a repeating event shows as its occurrences, and written through
// it: the service keeps its calendars in memory and rewrites their files, so writing a file beside it
// would lose the event.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

typedef struct _ESourceRegistry ESourceRegistry;
typedef struct _ECalClient ECalClient;
typedef struct _ICalTimezone ICalTimezone;

namespace morvo::scripting_host {

class CalendarStore {
 public:
  CalendarStore();
  ~CalendarStore();
  CalendarStore(const CalendarStore&) = delete;
  CalendarStore& operator=(const CalendarStore&) = delete;

  // [{id, name}]: the enabled calendars.
  nlohmann::json calendars();
  // The id of the default calendar, or null.
  nlohmann::json default_calendar();
  // [{summary, start, end, allDay, location}] in milliseconds: occurrences overlapping [from, to].
  nlohmann::json events(const std::string& id, std::int64_t from, std::int64_t to);
  // event: {summary, start, end, allDay, location?, description?}; all-day events are stored as days.
  // Answers {start, end} as stored (whole seconds; a day event's end at least the day after its start).
  nlohmann::json create_event(const std::string& id, const nlohmann::json& event);

 private:
  ECalClient* client(const std::string& id);
  ESourceRegistry* registry_ = nullptr;
  ICalTimezone* zone_ = nullptr;
  std::map<std::string, ECalClient*> clients_;
};

}  // namespace morvo::scripting_host
