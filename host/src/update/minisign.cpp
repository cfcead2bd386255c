/*
 * Reads minisign keys and signatures and checks a release against them with libsodium. Both
 * readers split their text into lines, decode the base64 ones and cut the bytes at fixed offsets
 * into PublicKey or Signature. check_signed_header then proves the trusted comment and
 * verify_bytes the release itself; a release is tied to its version only when both pass with the
 * same key and signature. Failures come back as error text, and nothing is kept between calls.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>

namespace morvo::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Lets text with CRLF line ends parse like text with plain newlines; a leftover carriage return
// would break the base64 and the comment comparison.
std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A final newline adds no empty line: "a\n" gives one line, while "a\n\nb" gives three. The lines
// are views into the text, which has to outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.push_back(trim_line_end(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library could not start"));
  // Four characters carry three bytes, and the extra 3 covers a remainder. A 56-character key line
  // gets 45 bytes of room and fills 42 of them.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character it can't decode and still returns
  // success, so the end has to be compared with the end of the text as well. Without that,
  // trailing junk would be dropped silently.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("bad base64"));
  }
  out.resize(length);
  return out;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view text) {
  auto lines = lines_of(text);
  std::erase_if(lines, [](std::string_view l) { return l.empty(); });
  // The comment is dropped only when a second line follows it, so a comment without a key fails as
  // bad base64 below.
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return std::unexpected(std::string("the public key is not in the minisign format"));
  auto bytes = decode_base64(lines[0]);
  if (!bytes) return std::unexpected("the public key is " + bytes.error());
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. A key must say
  // "Ed"; the "ED" form is accepted only in signatures.
  if (bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected(std::string("the public key is not an Ed25519 minisign key"));
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<PublicKey, std::string> read_packaged_key(std::string_view base64_of_file) {
  auto text = decode_base64(base64_of_file);
  if (!text) return std::unexpected("the packaged public key is " + text.error());
  return read_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

std::expected<Signature, std::string> read_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Empty lines at the end have been dropped, but one in the middle still counts and makes the
  // text fail, since each line is known by its position.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the signature is not in the minisign format"));
  }
  auto header = decode_base64(lines[1]);
  if (!header) return std::unexpected("the signature is " + header.error());
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the copies below rely on this
  // length.
  if (header->size() != 74) return std::unexpected(std::string("the signature has the wrong length"));
  Signature signature;
  std::string_view algorithm(reinterpret_cast<const char*>(header->data()), 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::unexpected(std::string("the signature's algorithm is not supported"));
  }
  std::copy_n(header->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(header->begin() + 10, 64, signature.signature.begin());
  // The prefix includes one space after the colon. Whatever follows it is kept as it is, because
  // the global signature covers exactly those bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(lines[3]);
  if (!global) return std::unexpected("the global signature is " + global.error());
  if (global->size() != 64) return std::unexpected(std::string("the global signature has the wrong length"));
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

std::expected<void, std::string> check_signed_header(const PublicKey& key, const Signature& signature,
                                                     std::string_view expected_comment) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library could not start"));
  // The id is only a label that gives a clearer error for the wrong key; the proof is the
  // signature check below.
  if (signature.key_id != key.key_id) return std::unexpected(std::string("the release is signed with another key"));
  // The global signature covers the 64 signature bytes followed by the comment, without its
  // prefix. Any other order or content would not verify.
  std::vector<std::uint8_t> signed_part(signature.signature.begin(), signature.signature.end());
  signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_part.data(), signed_part.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the release's signed comment does not verify"));
  }
  // Checked after the global signature, so a comment that names the right release is also a signed one.
  if (signature.trusted_comment != expected_comment) {
    return std::unexpected("the release is signed for \"" + signature.trusted_comment + "\", not \"" +
                           std::string(expected_comment) + "\"");
  }
  return {};
}

// Does not look at the trusted comment: a correctly signed older release passes here, and only
// check_signed_header tells it from the one offered.
std::expected<void, std::string> verify_bytes(const PublicKey& key, const Signature& signature,
                                              std::span<const std::uint8_t> bytes) {
  if (sodium_init() < 0) return std::unexpected(std::string("the signature library could not start"));
  if (signature.key_id != key.key_id) return std::unexpected(std::string("the release is signed with another key"));
  int verdict;
  if (signature.prehashed) {
    // The digest takes all 64 bytes of the buffer. BLAKE2b mixes the output length into the hash,
    // so a shorter buffer would give another digest, not a prefix of this one.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
    verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    verdict = crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(), key.key.data());
  }
  if (verdict != 0) return std::unexpected(std::string("the release does not match its signature"));
  return {};
}

}  // namespace morvo::update
