/*
 * Reads single members of a tool's JSON input and answers either the text to use or an error
 * sentence. The readers share one lookup, so a missing key and a value that is not a string give
 * the same "is required" error. The short word, the ref and the address are trimmed first and
 * judged as trimmed, while free text is passed on as it came.
 */
#include "agents/agent_inputs.hpp"

#include "agents/agent_text.hpp"

#include <algorithm>

namespace morvo::agents {

namespace {

constexpr std::size_t kPlainBytes = 200;
constexpr std::size_t kFreeBytes = 10000;

std::string required(std::string_view key) { return std::string(key) + " is required"; }
std::string invalid(std::string_view key) { return std::string(key) + " is not valid"; }

// The member as text, or nothing when absent or of another type.
const std::string* text_member(const json& input, std::string_view key) {
  const auto found = input.find(std::string(key));
  if (found == input.end() || !found->is_string()) return nullptr;
  // Points into the input object, so it holds only while that object lives unchanged.
  return found->get_ptr<const std::string*>();
}

// Control characters: below U+0020 (the first bound given) and U+007F to U+009F.
bool has_control(std::string_view text, unsigned char lowest_allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < lowest_allowed || byte == 0x7F) return true;
    // U+0080 to U+009F are written in UTF-8 as C2 80 to C2 9F. C2 A0, the no-break space,
    // therefore passes.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool ref_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
}

}  // namespace

Result<std::string> plain_text(const json& input, std::string_view key) {
  const std::string* value = text_member(input, key);
  if (!value) return std::unexpected(required(key));
  std::string text = trim(*value);
  if (text.empty()) return std::unexpected(required(key));
  // A leading "-" could be taken for an option on a command line. The limit counts bytes, so 200
  // bytes hold only 100 two-byte characters.
  if (text.front() == '-' || text.size() > kPlainBytes || has_control(text, 0x20)) return std::unexpected(invalid(key));
  return text;
}

Result<std::string> free_text(const json& input, std::string_view key) {
  const std::string* value = text_member(input, key);
  if (!value) return std::unexpected(required(key));
  // A NUL cannot travel in a command line: the program would get the text cut short.
  if (value->size() > kFreeBytes || value->find('\0') != std::string::npos) return std::unexpected(invalid(key));
  return *value;
}

Result<std::string> element_ref(const json& input) {
  const std::string* value = text_member(input, "ref");
  if (!value) return std::unexpected(required("ref"));
  std::string ref = trim(*value);
  if (ref.empty()) return std::unexpected(required("ref"));
  // The lower bound of 2 matters because all_of is true for an empty range, which would let a lone
  // "@" through. "@e3" passes with 3 bytes.
  const bool shaped = ref.size() >= 2 && ref.size() <= 64 && ref.front() == '@' &&
                      std::all_of(ref.begin() + 1, ref.end(), ref_character);
  if (!shaped) return std::unexpected(std::string("ref must be an element ref from the latest snapshot, like @e3"));
  return ref;
}

Result<std::string> web_address(const json& input) {
  const std::string* value = text_member(input, "url");
  if (!value) return std::unexpected(required("url"));
  std::string url = trim(*value);
  if (url.empty()) return std::unexpected(required("url"));
  const bool scheme = url.starts_with("https://") || url.starts_with("http://");
  if (!scheme || has_control(url, 0x21)) return std::unexpected(std::string("url must be a full http or https address"));
  return url;
}

}  // namespace morvo::agents
