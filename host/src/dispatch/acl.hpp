#pragma once
// Which plugin commands the page may call: the capability grants of the packaged configuration. A call
// is admitted only when its command is granted, it comes from a granted window showing the embedded page,
// and, for a scoped command, its argument matches one of the allowed patterns.
#include "dispatch/host_app.hpp"

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace morvo {

class Acl {
 public:
  // Reads a capability file: {"windows": [...], "commands": {plugin: [command...]}, "scopes": {...}}.
  static std::expected<Acl, std::string> from_json(const json& capability);

  // command is the page's full name, "plugin:NAME|COMMAND".
  bool allows(std::string_view window, bool embedded_page, std::string_view command, const json& args) const;
  std::size_t granted_count() const { return granted_.size(); }

  static std::string refusal(std::string_view command);

 private:
  struct Scope {
    std::string key;  // the argument the patterns apply to
    std::vector<std::string> patterns;
  };
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> granted_;  // "NAME|COMMAND"
  std::map<std::string, Scope, std::less<>> scopes_;
};

// Shell-style pattern where '*' matches any run of characters (including none) and everything else
// matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace morvo
