/*
 * Finds the page's embedded files by request path, decompresses their bytes and names content
 * types. AssetTable::resolve turns a request path into candidates and asks find for each in turn.
 * The table only views its entries, so the storage behind them must outlive both the table and the
 * pointers it returns.
 */
#include "dispatch/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace morvo {

const StoredAsset* AssetTable::find(std::string_view path) const {
  for (const auto& asset : assets_) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

const StoredAsset* AssetTable::resolve(std::string_view request_path) const {
  std::string path(request_path.substr(0, request_path.find_first_of("?#")));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  // "/docs/?q=1" is tried as /docs/, /docs.html, /docs/index.html and /index.html. For "/" the
  // slash is dropped before the third candidate, which would otherwise begin with two.
  const std::string candidates[] = {path, trimmed + ".html", (trimmed == "/" ? "" : trimmed) + "/index.html",
                                    "/index.html"};
  for (const auto& candidate : candidates) {
    if (const StoredAsset* asset = find(candidate)) return asset;
  }
  return nullptr;
}

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size_hint) {
  std::string out(size_hint, '\0');
  std::size_t decoded = out.size();
  // With the right hint one call fills the buffer exactly. A shorter result is not accepted, since
  // zero bytes would remain at the end, and a buffer that is too small makes the call fail.
  if (size_hint > 0 &&
      BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()), &decoded,
                              reinterpret_cast<uint8_t*>(out.data())) == BROTLI_DECODER_RESULT_SUCCESS &&
      decoded == size_hint) {
    return out;
  }
  // Size unknown or wrong: stream it.
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::unexpected(std::string("out of memory"));
  // Drops the zeros or partial output of the first attempt; streaming starts again from the first
  // compressed byte.
  out.clear();
  std::size_t available_in = compressed.size();
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  std::array<uint8_t, 65536> buffer{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each round hands over at most 65536 bytes. Input that breaks off early ends the loop asking
  // for more input, which is not success and is reported as corrupt.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // Freed before the result is checked, so the error return and the normal one both release it.
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::unexpected(std::string("corrupt embedded asset"));
  return out;
}

// A path without a known extension, such as "/settings", gives application/octet-stream, so the
// stored asset's path tells more than the request's.
std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"},  {".mjs", "text/javascript"},
      {".css", "text/css"},          {".png", "image/png"},       {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".ico", "image/x-icon"},    {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".webp", "image/webp"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // The dot must come after the last slash: "/v1.2/readme" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    // Makes ".PNG" match ".png". The unsigned char matters because tolower is undefined for
    // negative values other than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [suffix, type] : types) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace morvo
