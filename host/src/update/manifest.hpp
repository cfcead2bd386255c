#pragma once
// The release manifest: {version, notes?, pub_date?, platforms: {"linux-x86_64": {url, signature}}}, the
// signature being the base64 of the release's ".minisig" text.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvo::update {

struct Offer {
  std::string version;
  std::string date;   // pub_date, or empty
  std::string body;   // notes, or empty
  std::string url;
  std::string signature;  // the ".minisig" text
};

// "linux-x86_64", "linux-aarch64": the platform this build runs on, as the manifest names it.
std::string platform_name();

// The one comment a release for this version and platform is signed with. The manifest itself is not
// signed, so this comment is what ties the bytes to the version they are offered as.
std::string trusted_comment_for(std::string_view version, std::string_view platform);

// The offer for `platform` when the manifest's version is strictly newer than `current`; nothing when it is
// not newer or the manifest has no entry for the platform; an error for a manifest that can't be read.
std::expected<std::optional<Offer>, std::string> read_manifest(std::string_view text, std::string_view current,
                                                               std::string_view platform);

}  // namespace morvo::update
