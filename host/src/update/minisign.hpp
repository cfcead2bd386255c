#pragma once
// Release signatures in the minisign format: the public key the application is packaged with, the
// detached ".minisig" text beside each release, and the two checks (the signed header first, then the
// bytes). Ed25519 via libsodium; "ED" signatures sign the BLAKE2b-512 digest of the bytes, "Ed" the bytes.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64 with padding, the whole text (no white space).
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

// The text of a ".pub" file (comment line, then the key line), or the key line alone.
std::expected<PublicKey, std::string> read_public_key(std::string_view text);
// The packaged form: the base64 of a ".pub" file's whole text.
std::expected<PublicKey, std::string> read_packaged_key(std::string_view base64_of_file);
// The four-line ".minisig" text.
std::expected<Signature, std::string> read_signature(std::string_view text);

// What can be checked before any byte of the release is fetched: the key id, the trusted comment (which
// must be exactly `expected_comment`) and the global signature over the signature and that comment.
std::expected<void, std::string> check_signed_header(const PublicKey& key, const Signature& signature,
                                                     std::string_view expected_comment);
// The signature over the release's bytes.
std::expected<void, std::string> verify_bytes(const PublicKey& key, const Signature& signature,
                                              std::span<const std::uint8_t> bytes);

}  // namespace morvo::update
