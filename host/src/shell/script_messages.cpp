/*
 * Converts between the page's script values and the host's JSON and strings, and prints the lines
 * tests wait for. Unreadable or missing input becomes null or "" instead of an error, so callers
 * need no failure path.
 */
#include "shell/script_messages.hpp"

#include "dispatch/call_json.hpp"
#include "dispatch/json_text.hpp"

#include <cstdio>

namespace morvo::shell {

std::string dump(const json& value) { return json_text(value); }

void test_line(const std::string& kind, const json& value) {
  // Built whole and flushed, because a piped stdout is block-buffered and a waiting test would not
  // see the line.
  std::string line = "MORVO-" + kind + " " + dump(value) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

json message_json(JSCValue* value) {
  char* text = jsc_value_to_json(value, 0);
  // A value with no JSON form gives no text and is treated as null.
  auto parsed = text ? parse_call_json(text) : std::expected<json, std::string>(json());
  g_free(text);
  return parsed ? std::move(*parsed) : json();
}

std::string text_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return {};
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  if (value && jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars ? chars : "";
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return text;
}

bool has_property(JSCValue* object, const char* name) {
  return jsc_value_is_object(object) && jsc_value_object_has_property(object, name);
}

}  // namespace morvo::shell
