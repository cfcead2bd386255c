#pragma once
// The page's files, embedded brotli-compressed, and how a request path finds one.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace morvo {

struct StoredAsset {
  std::string_view path;    // "/index.html", "/assets/index-abc.js"
  std::string_view brotli;  // compressed bytes
  std::size_t size = 0;     // bytes once decompressed
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const StoredAsset> assets = {}) : assets_(assets) {}

  // Exact path, then path + ".html", then path + "/index.html", then the page shell "/index.html".
  // Query and fragment are ignored. Null only when the table has no page shell.
  const StoredAsset* resolve(std::string_view request_path) const;
  const StoredAsset* find(std::string_view path) const;
  std::span<const StoredAsset> all() const { return assets_; }

 private:
  std::span<const StoredAsset> assets_;
};

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size_hint);

// Content type by file extension.
std::string_view content_type_for(std::string_view path);

}  // namespace morvo
