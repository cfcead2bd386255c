#pragma once
// Which installed voice speaks: the requested one when it exists, otherwise the best enhanced or premium
// voice of the current language, preferring the current country.
#include "speech/speech_ports.hpp"

#include <optional>
#include <string>
#include <vector>

namespace morvo::speech {

struct LocaleParts {
  std::string language;  // lower case
  std::string script;    // "Hant", or empty
  std::string country;   // upper case "US", or empty
};

// Reads a BCP 47 tag ("zh-Hant-TW") or a POSIX locale ("en_US.UTF-8@euro").
LocaleParts parse_locale(const std::string& tag);

std::optional<Voice> choose_voice(const std::vector<Voice>& voices, const std::string& requested,
                                  const std::string& current_locale);

}  // namespace morvo::speech
