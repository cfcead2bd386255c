// The two keychain commands, on whichever store the settings choose.
#include "keychain/secrets.hpp"

#include <cstdlib>
#include <mutex>

namespace morvo {

namespace secrets {

namespace {

class RememberingStore final : public SecretStore {
 public:
  explicit RememberingStore(std::unique_ptr<SecretStore> store) : store_(std::move(store)) {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    auto value = store_->get(name);
    if (!value) failure_ = value.error();
    return value;
  }

  Result<Unit> set(const std::string& name, const std::string& value) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    auto stored = store_->set(name, value);
    if (!stored) failure_ = stored.error();
    return stored;
  }

 private:
  // Held across the store's call: a second caller waits for the prompt already up instead of raising its own.
  std::mutex mutex_;
  std::unique_ptr<SecretStore> store_;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<SecretStore> remember_failure(std::unique_ptr<SecretStore> store) {
  return std::make_unique<RememberingStore>(std::move(store));
}

// The commands use the file store when kFileStoreVariable is set and not empty (named afresh at each call,
// since tests switch it; it has no prompt, so nothing is remembered), else the Secret Service, shared by every
// call of the run so that its remembered failure holds for all of them.
SecretStore& keyring() {
  static const std::unique_ptr<SecretStore> store = remember_failure(make_secret_service_store());
  return *store;
}

template <class Call>
auto on_configured_store(Call call) {
  const char* file = std::getenv(kFileStoreVariable);
  if (file && *file) return call(*make_file_store(file));
  return call(keyring());
}

}  // namespace secrets

namespace {

// Names travel as C strings into the stores' attribute tables; a NUL inside would silently shorten the
// name and reach another item.
Result<Unit> check_name(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::unexpected("secret name must not contain a NUL character");
  return Unit{};
}

}  // namespace

Result<std::optional<std::string>> secret_get(const std::string& name) {
  if (auto ok = check_name(name); !ok) return std::unexpected(ok.error());
  return secrets::on_configured_store([&](secrets::SecretStore& store) { return store.get(name); });
}

Result<Unit> secret_set(const std::string& name, const std::string& value) {
  if (auto ok = check_name(name); !ok) return std::unexpected(ok.error());
  return secrets::on_configured_store([&](secrets::SecretStore& store) { return store.set(name, value); });
}

}  // namespace morvo
