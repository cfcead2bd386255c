#pragma once
// The keychain layer: one text per name, kept for the application's service. On Linux the items live in
// the Secret Service (the desktop's keyring, reached through libsecret); a plain file store with mode 0600
// exists for tests and for several instances side by side, and is used only when a setting names it.
#include "dispatch/commands.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvo::secrets {

// The keyring's own text for an item that stays locked after the unlock was asked for.
inline constexpr const char* kLockedText = "the keyring is locked and was not unlocked";

// The service every item is filed under (the application's identifier); the item's account is the name.
inline constexpr const char* kService = "app.vedadav.desktop";

// Environment setting that names a file to keep the items in instead of the Secret Service.
inline constexpr const char* kFileStoreVariable = "MORVO_SECRET_STORE_FILE";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored text, or no value when the store has no item of that name; any other failure is the
  // store's own error text.
  virtual Result<std::optional<std::string>> get(const std::string& name) = 0;
  // Creates the item or replaces its value.
  virtual Result<Unit> set(const std::string& name, const std::string& value) = 0;
};

std::unique_ptr<SecretStore> make_secret_service_store(std::string service = kService);
std::unique_ptr<SecretStore> make_file_store(std::filesystem::path file);

// Wraps a store whose calls may put the keyring's prompt in front of the user: calls go one at a time, and
// a failure (a locked keyring, a prompt turned away, no keyring at all) also answers the calls that were
// waiting for it, so one action that wants several items raises one prompt. A call made after the failure
// asks the keyring again. A missing item is not a failure. `arrived` (tests) hears of each call once it is in
// line, so a test can know who waits for a prompt without guessing from time.
std::unique_ptr<SecretStore> share_failure_with_waiting(std::unique_ptr<SecretStore> store,
                                                         std::function<void()> arrived = {});

// The keyring's own error text said in plain words for the user; the raw text goes to the log.
std::string plain_keyring_error(std::string_view raw);

}  // namespace morvo::secrets
