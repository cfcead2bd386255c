/*
 * Turns the text of a release manifest into an Offer for one platform, or into nothing when there
 * is nothing to install. The version is compared first, then the platform's entry is looked up,
 * and only then are the url and signature read, so a manifest that isn't newer is answered without
 * a look at its platforms. The platform name and trusted comment built here are compared as exact
 * strings, the first with the manifest's keys, the second with the signed text.
 */
#include "update/manifest.hpp"

#include "update/minisign.hpp"
#include "update/semver.hpp"

#include <nlohmann/json.hpp>
#include <sys/utsname.h>


namespace morvo::update {

std::string platform_name() {
  utsname names{};
  std::string machine = uname(&names) == 0 ? names.machine : "unknown";
  // Some systems report 64-bit ARM as arm64; the manifest's key is linux-aarch64, and an unmatched
  // name would read as no offer.
  if (machine == "arm64") machine = "aarch64";
  return "linux-" + machine;
}

std::string trusted_comment_for(std::string_view version, std::string_view platform) {
  return "morvo-ai-desktop " + std::string(version) + " " + std::string(platform);
}

std::expected<std::optional<Offer>, std::string> read_manifest(std::string_view text, std::string_view current,
                                                               std::string_view platform) {
  using nlohmann::json;
  // With exceptions off, bad JSON gives a discarded value, which is not an object, so the next
  // check catches it too.
  json manifest = json::parse(text, nullptr, false);
  if (!manifest.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
  const auto version_field = manifest.find("version");
  if (version_field == manifest.end() || !version_field->is_string()) {
    return std::unexpected(std::string("the update manifest names no version"));
  }
  Offer offer;
  offer.version = version_field->get<std::string>();
  auto offered = parse_version(offer.version);
  if (!offered) return std::unexpected("the update manifest's version \"" + offer.version + "\" is not a semantic version");
  auto running = parse_version(current);
  if (!running) return std::unexpected("the running version \"" + std::string(current) + "\" is not a semantic version");
  // Equal precedence is not newer: 1.2.0+b against 1.2.0+a compares as 0, so nothing is offered.
  if (compare_versions(*offered, *running) <= 0) return std::nullopt;

  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return std::unexpected(std::string("the update manifest has no platforms"));
  }
  const auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return std::nullopt;
  if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
      !entry->contains("signature") || !(*entry)["signature"].is_string()) {
    return std::unexpected("the update manifest's entry for " + std::string(platform) + " needs a url and a signature");
  }
  offer.url = (*entry)["url"].get<std::string>();
  const auto encoded = (*entry)["signature"].get<std::string>();
  auto decoded = decode_base64(encoded);
  if (!decoded) return std::unexpected(std::string("the update manifest's signature is not base64"));
  // Only the outer base64 is undone here; read_signature parses the text inside.
  offer.signature.assign(decoded->begin(), decoded->end());
  if (auto notes = manifest.find("notes"); notes != manifest.end() && notes->is_string()) offer.body = *notes;
  if (auto date = manifest.find("pub_date"); date != manifest.end() && date->is_string()) offer.date = *date;
  return offer;
}

}  // namespace morvo::update
