#pragma once
// Taking a command's arguments out of the page's JSON object. The texts follow one pattern so the page
// can show them as they are: "invalid args `KEY` for command `CMD`: REASON".
#include "dispatch/commands.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvo {

// Name and NameList are texts that name a file, folder, program or stored item. The system reads such a
// name up to its first NUL, so a name holding one would reach another file or item than the one checked:
// they are refused here, for every command that takes one.
enum class ArgType { Text, Name, U64, TextList, NameList, FileChecks, Json, Channel };

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

using ArgValue = std::variant<std::string, std::uint64_t, std::vector<std::string>, std::vector<FileCheck>, json,
                              std::shared_ptr<Channel>>;

// Makes the host side of a channel the page passed as {"__channel__": id}.
using ChannelFactory = std::function<std::shared_ptr<Channel>(std::uint64_t id)>;

// Reads the arguments in the order given; the first one that is missing or of the wrong type ends the
// reading with its error text. Keys not asked for are ignored.
std::expected<std::vector<ArgValue>, std::string> extract_args(std::string_view command,
                                                               const std::vector<ArgSpec>& specs,
                                                               const json& args, const ChannelFactory& channels);

// How the JSON reader names a value that has the wrong type ("string \"x\"", "integer `3`", "map"...).
std::string describe_json(const json& value);

}  // namespace morvo
