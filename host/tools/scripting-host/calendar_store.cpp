/*
 * Lists calendars, reads event occurrences and adds events through the desktop's calendar service,
 * with times passed as milliseconds since the epoch. The constructor connects to the source
 * registry and settles the local zone, which reading and writing then share. A calendar is opened
 * on first use and kept in clients_, so events and create_event work through the same client until
 * the destructor releases it. Failing to connect, open a calendar or add an event throws a
 * runtime_error.
 */
#include "calendar_store.hpp"

#include <libecal/libecal.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace morvo::scripting_host {

namespace {

using json = nlohmann::json;

// Takes over the error: the message is copied before the error is freed, so the caller must not
// use it afterwards. Null is accepted.
std::string take_error(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

// The library reads the zone from system files only; the TZ setting wins here as it does for every other
// program (and for the script's own dates).
std::string local_zone_name() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    // A leading ":" is dropped, and a path is cut after "zoneinfo/", which is 9 characters:
    // ":/usr/share/zoneinfo/Europe/Paris" becomes "Europe/Paris".
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    const auto at = name.find("zoneinfo/");
    return at == std::string::npos ? name : name.substr(at + 9);
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (file && std::getline(file, name) && !name.empty()) return name;
  std::error_code ec;
  // The link's target is read, not followed, because the zone's name is in the path. If
  // /etc/localtime is no link, ec is set and the answer is UTC.
  const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
  const auto at = target.find("zoneinfo/");
  return ec || at == std::string::npos ? "UTC" : target.substr(at + 9);
}

// A name the library doesn't know falls back to UTC. The zone belongs to the library, so the
// destructor leaves zone_ alone.
ICalTimezone* local_zone() {
  ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(local_zone_name().c_str());
  return zone ? zone : i_cal_timezone_get_utc_timezone();
}

// A day (DATE value) begins at local midnight; a time without a zone is local too.
std::int64_t to_millis(ICalTime* time, ICalTimezone* local) {
  ICalTimezone* zone = i_cal_time_is_date(time) ? nullptr : i_cal_time_get_timezone(time);
  // The cast comes before the multiplication, so the product is 64-bit even where time_t is not.
  return static_cast<std::int64_t>(i_cal_time_as_timet_with_zone(time, zone ? zone : local)) * 1000;
}

// What one query passes to collect through its data pointer. zone must be set before the query
// starts, as to_millis falls back on it.
struct Collected {
  json rows = json::array();
  ICalTimezone* zone = nullptr;
};

gboolean collect(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                 GError**) {
  auto* collected = static_cast<Collected*>(data);
  const char* summary = i_cal_component_get_summary(component);
  const char* location = i_cal_component_get_location(component);
  // A missing summary becomes an empty string, but a missing location becomes null.
  collected->rows.push_back({
      {"summary", summary ? summary : ""},
      {"start", to_millis(start, collected->zone)},
      {"end", to_millis(end, collected->zone)},
      {"allDay", static_cast<bool>(i_cal_time_is_date(start))},
      {"location", location ? json(location) : json(nullptr)},
  });
  // TRUE asks for the next occurrence; FALSE would end the query early.
  return TRUE;
}

// The caller owns the result. Rounding is downwards before 1970 too: -1500 ms becomes -2 s, where
// integer division would give -1. A day is taken in the local zone, since 23:00 UTC on 4 May is
// already 5 May two hours to the east.
ICalTime* time_value(std::int64_t millis, bool day, ICalTimezone* local) {
  const auto seconds = static_cast<time_t>(std::floor(static_cast<double>(millis) / 1000));
  return day ? i_cal_time_new_from_timet_with_zone(seconds, TRUE, local)
             : i_cal_time_new_from_timet_with_zone(seconds, FALSE, i_cal_timezone_get_utc_timezone());
}

}  // namespace

CalendarStore::CalendarStore() {
  GError* error = nullptr;
  registry_ = e_source_registry_new_sync(nullptr, &error);
  if (!registry_) {
    throw std::runtime_error("The desktop calendar service (evolution-data-server) is not available: " +
                             take_error(error));
  }
  zone_ = local_zone();
}

CalendarStore::~CalendarStore() {
  for (auto& [id, client] : clients_) g_object_unref(client);
  if (registry_) g_object_unref(registry_);
}

json CalendarStore::calendars() {
  GList* sources = e_source_registry_list_enabled(registry_, E_SOURCE_EXTENSION_CALENDAR);
  // Sorting can change the head of the list, so the result must replace sources.
  sources = g_list_sort(sources, reinterpret_cast<GCompareFunc>(e_source_compare_by_display_name));
  json list = json::array();
  for (GList* item = sources; item; item = item->next) {
    auto* source = static_cast<ESource*>(item->data);
    const char* name = e_source_get_display_name(source);
    list.push_back({{"id", e_source_get_uid(source)}, {"name", name ? name : ""}});
  }
  // Frees the list and drops its reference to each source; the ids and names were copied into the
  // JSON before this.
  g_list_free_full(sources, g_object_unref);
  return list;
}

json CalendarStore::default_calendar() {
  ESource* source = e_source_registry_ref_default_calendar(registry_);
  if (!source) return nullptr;
  // The id belongs to the source, so it is copied before the source is released.
  json id = e_source_get_uid(source);
  g_object_unref(source);
  return id;
}

// The pointer stays owned by clients_, so callers must not release it. A failed open is not
// stored, and the next call tries again.
ECalClient* CalendarStore::client(const std::string& id) {
  if (auto found = clients_.find(id); found != clients_.end()) return found->second;
  ESource* source = e_source_registry_ref_source(registry_, id.c_str());
  if (!source) throw std::runtime_error("There is no calendar with the id " + id + ".");
  GError* error = nullptr;
  // Waiting for "connected" would sit out the whole wait: a local calendar never reports it.
  EClient* opened = e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                              static_cast<guint32>(-1), nullptr, &error);
  // Read while the source is still held, for the error message below.
  const std::string name = e_source_get_display_name(source) ? e_source_get_display_name(source) : id;
  g_object_unref(source);
  if (!opened) throw std::runtime_error("The calendar " + name + " could not be opened: " + take_error(error));
  auto* client = E_CAL_CLIENT(opened);
  // Sets the zone in which the client resolves days and times that carry none, so it comes before
  // any query.
  e_cal_client_set_default_timezone(client, zone_);
  clients_[id] = client;
  return client;
}

json CalendarStore::events(const std::string& id, std::int64_t from, std::int64_t to) {
  Collected collected;
  collected.zone = zone_;
  // The range is widened to whole seconds: 1500 to 2500 ms asks for seconds 1 to 3.
  const auto start = static_cast<time_t>(std::floor(static_cast<double>(from) / 1000));
  const auto end = static_cast<time_t>(std::ceil(static_cast<double>(to) / 1000));
  e_cal_client_generate_instances_sync(client(id), start, end, nullptr, collect, &collected);
  return collected.rows;
}

json CalendarStore::create_event(const std::string& id, const json& event) {
  // Opening the calendar and reading the required times come first: both can throw, and nothing
  // has been allocated yet.
  ECalClient* target = client(id);
  const bool day = event.value("allDay", false);
  const std::int64_t start_ms = event.at("start").get<std::int64_t>();
  std::int64_t end_ms = event.at("end").get<std::int64_t>();

  ICalComponent* component = i_cal_component_new_vevent();
  gchar* uid = e_util_generate_uid();
  i_cal_component_set_uid(component, uid);
  g_free(uid);
  ICalTime* now = i_cal_time_new_current_with_zone(i_cal_timezone_get_utc_timezone());
  i_cal_component_set_dtstamp(component, now);
  g_object_unref(now);
  i_cal_component_set_summary(component, event.value("summary", "").c_str());

  ICalTime* start = time_value(start_ms, day, zone_);
  ICalTime* end = time_value(end_ms, day, zone_);
  // A day event's end is the day after its last; one that ends on its first day still covers that day.
  if (day && i_cal_time_compare_date_only(end, start) <= 0) {
    g_object_unref(end);
    // A clone, because the adjustment changes the time in place and start is still needed. One day
    // is added by the calendar, so 31 January becomes 1 February.
    end = i_cal_time_clone(start);
    i_cal_time_adjust(end, 1, 0, 0, 0);
  }
  i_cal_component_set_dtstart(component, start);
  i_cal_component_set_dtend(component, end);
  // Worked out from the times as built, not from the input: a timed start of 1500 ms is answered
  // as 1000. It has to happen before the two times are released.
  json stored = {{"start", to_millis(start, zone_)}, {"end", to_millis(end, zone_)}};
  g_object_unref(start);
  g_object_unref(end);
  // The contains test is needed: on a const JSON object, [] with an absent key is undefined
  // behaviour.
  if (event.contains("location")) i_cal_component_set_location(component, event["location"].get<std::string>().c_str());
  if (event.contains("description")) {
    i_cal_component_set_description(component, event["description"].get<std::string>().c_str());
  }

  GError* error = nullptr;
  gchar* created_uid = nullptr;
  const gboolean created =
      e_cal_client_create_object_sync(target, component, E_CAL_OPERATION_FLAG_NONE, &created_uid, nullptr, &error);
  // Both releases come before the result is checked, so the throwing path frees them too.
  g_free(created_uid);
  g_object_unref(component);
  if (!created) throw std::runtime_error("The calendar service did not add the event: " + take_error(error));
  return stored;
}

}  // namespace morvo::scripting_host
