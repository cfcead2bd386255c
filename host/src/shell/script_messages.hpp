#pragma once
// Reading the page's script messages and writing the lines tests read from standard output.
#include "dispatch/commands.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace morvo::shell {

// JSON text as the page receives it; bytes that are not UTF-8 are replaced rather than refused.
std::string dump(const json& value);
// "MORVO-KIND <json>" on standard output, flushed at once.
void test_line(const std::string& kind, const json& value);
// The message as JSON, or null when it can't be read as call JSON.
json message_json(JSCValue* value);
// A string property of a message object, or "" when it is missing or not a string.
std::string text_property(JSCValue* object, const char* name);
bool has_property(JSCValue* object, const char* name);

}  // namespace morvo::shell
