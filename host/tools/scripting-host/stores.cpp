/*
 * Routes a named operation with JSON arguments to the calendar, mail or notes store and gives its
 * answer back as JSON. Each call first refuses texts holding a NUL, then finds the operation in a
 * fixed table, whose entry unpacks the arguments by position and creates the store if needed.
 * Stores stay alive between calls, so one object serves a whole script run. Problems leave as
 * exceptions, with those of the JSON library reworded for the script.
 */
#include "stores.hpp"

#include "calendar_store.hpp"
#include "mail_store.hpp"
#include "notes_store.hpp"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace morvo::scripting_host {

// Defined here, where the store classes are complete: the header only declares them, and
// unique_ptr needs the full type to delete its object.
Stores::Stores() = default;
Stores::~Stores() = default;

CalendarStore& Stores::calendar() {
  // If the constructor throws, the pointer stays empty and the next call tries again. The
  // reference holds as long as this object lives.
  if (!calendar_) calendar_ = std::make_unique<CalendarStore>();
  return *calendar_;
}

MailStore& Stores::mail() {
  if (!mail_) mail_ = std::make_unique<MailStore>();
  return *mail_;
}

NotesStore& Stores::notes() {
  if (!notes_) notes_ = std::make_unique<NotesStore>();
  return *notes_;
}

namespace {

// The stores hand texts to C interfaces (the calendar service, sendmail's headers, file names) that end a
// text at its first NUL: "before\0after" would be stored as "before" and reported as done.
bool holds_nul(const json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().find('\0') != std::string::npos;
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      // Keys are checked like values, and nested objects and lists by recursion.
      if (key.find('\0') != std::string::npos || holds_nul(item)) return true;
    }
  }
  if (value.is_array()) {
    for (const auto& item : value) {
      if (holds_nul(item)) return true;
    }
  }
  return false;
}

}  // namespace

json Stores::call(const std::string& op, const json& args) {
  // Comes before the lookup, so no store sees such a text.
  if (holds_nul(args)) throw std::runtime_error("the store operation " + op + " was given a text holding a NUL character, which no text may hold");
  using Op = std::function<json(Stores&, const json&)>;
  // Built once and shared by all Stores objects, so the entries capture nothing and get the object
  // as a parameter. A missing argument makes at() throw, which is reported below.
  static const std::map<std::string, Op> ops = {
      {"calendar.calendars", [](Stores& s, const json&) { return s.calendar().calendars(); }},
      {"calendar.defaultCalendar", [](Stores& s, const json&) { return s.calendar().default_calendar(); }},
      {"calendar.events",
       [](Stores& s, const json& a) {
         return s.calendar().events(a.at(0).get<std::string>(), a.at(1).get<std::int64_t>(), a.at(2).get<std::int64_t>());
       }},
      {"calendar.createEvent",
       [](Stores& s, const json& a) {
         return s.calendar().create_event(a.at(0).get<std::string>(), a.at(1));
       }},
      {"mail.inbox", [](Stores& s, const json&) { return s.mail().inbox(); }},
      {"mail.content", [](Stores& s, const json& a) { return json(s.mail().content(a.at(0).get<std::string>())); }},
      {"mail.send",
       [](Stores& s, const json& a) {
         s.mail().send(a.at(0));
         return json(nullptr);
       }},
      {"notes.folders", [](Stores& s, const json&) { return s.notes().folders(); }},
      {"notes.notes", [](Stores& s, const json&) { return s.notes().notes(); }},
      {"notes.plaintext", [](Stores& s, const json& a) { return json(s.notes().plaintext(a.at(0).get<std::string>())); }},
      {"notes.createNote",
       [](Stores& s, const json& a) {
         // A null folder means the default one: [null, "Plan", "<p>Hi</p>"] creates the note in
         // the root.
         const auto folder = a.at(0).is_null() ? std::nullopt : std::optional(a.at(0).get<std::string>());
         s.notes().create_note(folder, a.at(1).get<std::string>(), a.at(2).get<std::string>());
         return json(nullptr);
       }},
  };
  const auto found = ops.find(op);
  if (found == ops.end()) throw std::runtime_error("the store operation " + op + " is not supported by this scripting host");
  try {
    return found->second(*this, args);
  } catch (const json::exception&) {
    // Replaces only the JSON library's own errors, such as a number where a text is needed.
    // Messages thrown by the stores pass through unchanged.
    throw std::runtime_error("the store operation " + op + " got arguments it cannot use");
  }
}

}  // namespace morvo::scripting_host
