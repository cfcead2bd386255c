#pragma once
// The native side of the object model: one call per store operation, JSON in and out. A failure is an
// exception whose message the script sees as a thrown Error.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace morvo::scripting_host {

using json = nlohmann::json;

class CalendarStore;
class MailStore;
class NotesStore;

class Stores {
 public:
  Stores();
  ~Stores();
  // op is "store.operation" (for example "calendar.events"); args the call's arguments as a list.
  json call(const std::string& op, const json& args);

 private:
  // Opened on first use: a mail search must not need the calendar service.
  CalendarStore& calendar();
  MailStore& mail();
  NotesStore& notes();
  std::unique_ptr<CalendarStore> calendar_;
  std::unique_ptr<MailStore> mail_;
  std::unique_ptr<NotesStore> notes_;
};

}  // namespace morvo::scripting_host
