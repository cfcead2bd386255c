/*
 * Decides whether a page may call a plugin command. Acl::from_json reads a capability into sets of
 * windows, granted commands and scopes, and returns an error instead of a partly filled Acl when
 * it meets an entry it refuses. Acl::allows then tests a call against those sets, denying at the
 * first test that fails, and uses glob_match on the argument of a scoped command.
 */
#include "dispatch/acl.hpp"

namespace morvo {

// star remembers the last '*' and resume the text position it has been stretched to; on a mismatch
// that star takes one more character and matching restarts behind it. For "a*c" on "abcc" the star
// first takes nothing, then "b", then "bc", and the final c matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before equality, so a '*' in the pattern stays a wildcard even where the text holds a
    // '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<Acl, std::string> Acl::from_json(const json& capability) {
  if (!capability.is_object()) return std::unexpected(std::string("capability is not an object"));
  Acl acl;
  // Without a windows list the set stays empty, and allows then denies every call.
  const json windows = capability.value("windows", json::array());
  for (const auto& window : windows) {
    if (!window.is_string()) return std::unexpected(std::string("window labels must be texts"));
    acl.windows_.insert(window.get<std::string>());
  }
  const json commands = capability.value("commands", json::object());
  if (!commands.is_object()) return std::unexpected(std::string("commands must map plugins to lists"));
  for (const auto& [plugin, list] : commands.items()) {
    if (!list.is_array()) return std::unexpected("commands of " + plugin + " must be a list");
    for (const auto& command : list) {
      if (!command.is_string()) return std::unexpected("commands of " + plugin + " must be texts");
      // The key is the page's command name without "plugin:", so plugin "fs" and command "read"
      // are stored as "fs|read".
      acl.granted_.insert(plugin + "|" + command.get<std::string>());
    }
  }
  const json scopes = capability.value("scopes", json::object());
  for (const auto& [command, scope] : scopes.items()) {
    // The commands have to be read before this point. A scope under a misspelt name would restrict
    // nothing, so it is refused.
    if (!acl.granted_.contains(command)) return std::unexpected("scope for a command not granted: " + command);
    Scope parsed;
    for (const auto& rule : scope.value("allow", json::array())) {
      if (!rule.is_object() || rule.size() != 1 || !rule.begin().value().is_string()) {
        return std::unexpected("scope rules of " + command + " must be {key: pattern}");
      }
      // allows looks at one argument per scoped command, so rules with different keys cannot be
      // combined.
      if (!parsed.key.empty() && parsed.key != rule.begin().key()) {
        return std::unexpected("scope rules of " + command + " must share one key");
      }
      parsed.key = rule.begin().key();
      parsed.patterns.push_back(rule.begin().value().get<std::string>());
    }
    // An empty allow list is stored as well: with no pattern to match, the command is denied
    // rather than left unrestricted.
    acl.scopes_.emplace(command, std::move(parsed));
  }
  return acl;
}

bool Acl::allows(std::string_view window, bool embedded_page, std::string_view command, const json& args) const {
  if (!embedded_page || !windows_.contains(window)) return false;
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return false;
  std::string_view name = command.substr(prefix.size());
  if (!granted_.contains(name)) return false;
  auto scope = scopes_.find(name);
  // Without a scope the arguments are not looked at; with one, a missing or non-text argument
  // denies the call.
  if (scope == scopes_.end()) return true;
  if (!args.is_object()) return false;
  auto value = args.find(scope->second.key);
  if (value == args.end() || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  for (const auto& pattern : scope->second.patterns) {
    if (glob_match(pattern, text)) return true;
  }
  return false;
}

std::string Acl::refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace morvo
