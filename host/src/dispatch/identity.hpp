#pragma once
// The application identifier: keychain service, data folder name, D-Bus name. The packaged configuration
// carries the same text (a unit test keeps the two equal).
namespace morvo {
inline constexpr const char* kAppIdentifier = "app.vedadav.desktop";
inline constexpr const char* kProductName = "Morvo AI";
}  // namespace morvo
