/*
 * Turns the JSON arguments of a command into typed values in the order of its specs. extract_args
 * looks up each key and passes the value to read_arg, which picks a reader by type; the list
 * readers apply a single-value reader to each element. A failing reader returns its reason as
 * text, the list readers add the element's position, and extract_args puts the key and command in
 * front. The first bad argument ends the reading, and the values read before it are dropped.
 */
#include "dispatch/command_args.hpp"

#include <string>

namespace morvo {

// Words a value for an error message: 5 gives "integer `5`". Arrays and objects are named without
// their content, so a large one does not swell the message.
std::string describe_json(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // The parser stores negative whole numbers as signed and the others as unsigned, hence two
    // cases. Reading an unsigned value as signed would misreport those above 9223372036854775807.
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // The replace handler substitutes bytes that are not UTF-8; the default one would throw
      // while an error is being worded.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unsupported value";
  }
}

namespace {

using Reason = std::expected<ArgValue, std::string>;

std::string at(std::size_t index) { return " at element " + std::to_string(index); }

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + describe_json(value) + ", expected " + std::string(expected);
}

// Accepts only numbers stored as unsigned. The order of the tests matters because
// is_number_integer is true for unsigned values too: what reaches the second test is signed, such
// as -1. A 1.0 is a float and is refused as a wrong type. A json value built in code from a plain
// int is signed, so it is refused even when positive.
std::expected<std::uint64_t, std::string> read_u64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    return std::unexpected("invalid value: integer `" + std::to_string(value.get<std::int64_t>()) + "`, expected u64");
  }
  return std::unexpected(invalid_type(value, "u64"));
}

std::expected<std::string, std::string> read_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::unexpected(invalid_type(value, "a string"));
}

// C interfaces end a text at its first NUL, so a name made of "a", NUL and "b" would reach the
// system as "a", a different file from the one named.
std::expected<std::string, std::string> read_name(const json& value) {
  auto text = read_text(value);
  if (text && text->find('\0') != std::string::npos) {
    return std::unexpected(std::string("invalid value: a name or path must not contain a NUL character"));
  }
  return text;
}

// names selects the stricter reader. One bad element refuses the whole list: ["a", 3] gives
// "invalid type: integer `3`, expected a string at element 1", counting from 0.
Reason read_text_list(const json& value, bool names) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto item = names ? read_name(value[i]) : read_text(value[i]);
    if (!item) return std::unexpected(item.error() + at(i));
    out.push_back(std::move(*item));
  }
  return out;
}

// A file check arrives as {"filename", "bytes"} (other keys ignored) or as a two-element array, name first.
std::expected<FileCheck, std::string> read_file_check(const json& item) {
  // Both shapes are brought down to these two pointers, so the checks on the values are written
  // once. They point into item and copy nothing.
  const json* filename = nullptr;
  const json* bytes = nullptr;
  if (item.is_object()) {
    auto name_it = item.find("filename");
    if (name_it == item.end()) return std::unexpected(std::string("missing field `filename`"));
    auto bytes_it = item.find("bytes");
    if (bytes_it == item.end()) return std::unexpected(std::string("missing field `bytes`"));
    filename = &*name_it;
    bytes = &*bytes_it;
  } else if (item.is_array()) {
    // An array has no keys to check, so its length is checked before it is indexed: ["a.txt"] is
    // refused with "invalid length 1".
    if (item.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(item.size()) + ", expected struct FileCheck with 2 elements");
    }
    filename = &item[0];
    bytes = &item[1];
  } else {
    return std::unexpected(invalid_type(item, "struct FileCheck"));
  }
  auto name = read_text(*filename);
  if (!name) return std::unexpected(name.error());
  auto size = read_u64(*bytes);
  if (!size) return std::unexpected(size.error());
  return FileCheck{std::move(*name), *size};
}

Reason read_file_checks(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<FileCheck> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto check = read_file_check(value[i]);
    // [{"bytes": 1}] gives "missing field `filename` at element 0".
    if (!check) return std::unexpected(check.error() + at(i));
    out.push_back(std::move(*check));
  }
  return out;
}

Reason read_channel(const json& value, const ChannelFactory& channels) {
  const char* expected = "a channel reference {\"__channel__\": id}";
  if (!value.is_object()) return std::unexpected(invalid_type(value, expected));
  auto id = value.find("__channel__");
  // An id of -1, 1.5 or "1" gets the same message as a missing one, and that message describes the
  // whole value, a map, rather than the id.
  if (id == value.end() || !id->is_number_unsigned()) return std::unexpected(invalid_type(value, expected));
  // Tested after the shape, so a malformed reference is reported as such even where no channels
  // are offered.
  if (!channels) return std::unexpected(std::string("channels are not supported here"));
  return channels(id->get<std::uint64_t>());
}

// Text and Name, like their list forms, differ only in the NUL check. Json passes the value on
// unchanged, null included.
Reason read_arg(ArgType type, const json& value, const ChannelFactory& channels) {
  switch (type) {
    case ArgType::Text:
    case ArgType::Name: {
      auto text = type == ArgType::Name ? read_name(value) : read_text(value);
      if (!text) return std::unexpected(text.error());
      return *text;
    }
    case ArgType::U64: {
      auto number = read_u64(value);
      if (!number) return std::unexpected(number.error());
      return *number;
    }
    case ArgType::TextList:
    case ArgType::NameList: return read_text_list(value, type == ArgType::NameList);
    case ArgType::FileChecks: return read_file_checks(value);
    case ArgType::Json: return value;
    case ArgType::Channel: return read_channel(value, channels);
  }
  return std::unexpected(std::string("unknown argument type"));
}

}  // namespace

std::expected<std::vector<ArgValue>, std::string> extract_args(std::string_view command,
                                                               const std::vector<ArgSpec>& specs,
                                                               const json& args, const ChannelFactory& channels) {
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  // The loop follows the specs rather than the JSON: extra keys are ignored, and the value at
  // position i belongs to the spec at position i whatever order the page sent.
  for (const auto& spec : specs) {
    auto fail = [&](const std::string& reason) {
      return std::unexpected("invalid args `" + std::string(spec.key) + "` for command `" + std::string(command) + "`: " + reason);
    };
    // Tested inside the loop, so a command without specs accepts any args, even null.
    if (!args.is_object()) return fail("command " + std::string(command) + " missing required key " + std::string(spec.key));
    auto found = args.find(std::string(spec.key));
    // A key present with the value null counts as found and goes to its reader: a Json argument
    // takes it, a Text one answers "invalid type: null, expected a string".
    if (found == args.end()) return fail("command " + std::string(command) + " missing required key " + std::string(spec.key));
    auto value = read_arg(spec.type, *found, channels);
    if (!value) return fail(value.error());
    values.push_back(std::move(*value));
  }
  return values;
}

}  // namespace morvo
