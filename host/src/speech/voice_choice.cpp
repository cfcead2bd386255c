/*
 * Picks a voice for a request and a locale. An exact id match wins outright, whatever its quality;
 * otherwise the current locale and each candidate's language tag go through parse_locale, and the
 * voices that pass the filters are ranked by quality, then by country. The result is a copy, or
 * nothing when no voice qualifies.
 */
#include "speech/voice_choice.hpp"

#include <cctype>

namespace morvo::speech {
namespace {

std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool all_alpha(const std::string& text) {
  for (char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool all_digit(const std::string& text) {
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

LocaleParts parse_locale(const std::string& tag) {
  // "en_US.UTF-8@euro" is cut to "en_US" here, then split into "en" and "US".
  std::string base = tag.substr(0, tag.find_first_of(".@"));
  LocaleParts parts;
  std::size_t start = 0;
  bool first = true;
  while (start <= base.size()) {
    std::size_t end = base.find_first_of("-_", start);
    if (end == std::string::npos) end = base.size();
    std::string piece = base.substr(start, end - start);
    if (first) {
      parts.language = lower(piece);
      first = false;
    } else if (piece.size() == 4 && all_alpha(piece) && parts.script.empty() && parts.country.empty()) {
      // A script counts only before a country, which is the order of BCP 47; "hant" is stored as
      // "Hant".
      parts.script = static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0]))) + lower(piece.substr(1));
    } else if (parts.country.empty() && ((piece.size() == 2 && all_alpha(piece)) || (piece.size() == 3 && all_digit(piece)))) {
      for (auto& c : piece) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      parts.country = piece;
    }
    start = end + 1;
  }
  return parts;
}

std::optional<Voice> choose_voice(const std::vector<Voice>& voices, const std::string& requested,
                                  const std::string& current_locale) {
  if (!requested.empty()) {
    for (const auto& voice : voices) {
      if (voice.id == requested) return voice;
    }
  }
  LocaleParts here = parse_locale(current_locale);
  const Voice* best = nullptr;
  bool best_matches_country = false;
  for (const auto& voice : voices) {
    if (voice.quality <= VoiceQuality::Default) continue;
    LocaleParts theirs = parse_locale(voice.language);
    if (theirs.language.empty() || theirs.language != here.language) continue;
    // Scripts conflict only when both sides name one: zh-Hant refuses zh-Hans but accepts plain
    // zh.
    if (!here.script.empty() && !theirs.script.empty() && here.script != theirs.script) continue;
    bool matches_country = !theirs.country.empty() && theirs.country == here.country;
    // Quality outranks country, so a premium voice from elsewhere beats an enhanced local one. On
    // a full tie the earlier voice in the list stays.
    if (best == nullptr || voice.quality > best->quality ||
        (voice.quality == best->quality && matches_country && !best_matches_country)) {
      best = &voice;
      best_matches_country = matches_country;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace morvo::speech
