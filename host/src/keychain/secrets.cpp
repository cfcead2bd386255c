// The two keychain commands, on whichever store the settings choose.
#include "keychain/secrets.hpp"

#include <cstdlib>
#include <mutex>

namespace morvo {

namespace secrets {

namespace {

class SharingStore final : public SecretStore {
 public:
  SharingStore(std::unique_ptr<SecretStore> store, std::function<void()> arrived)
      : store_(std::move(store)), arrived_(std::move(arrived)) {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    return one_at_a_time([&] { return store_->get(name); });
  }

  Result<Unit> set(const std::string& name, const std::string& value) override {
    return one_at_a_time([&] { return store_->set(name, value); });
  }

 private:
  template <class Call>
  auto one_at_a_time(Call call) -> decltype(call()) {
    std::uint64_t ticket = 0;
    {
      std::lock_guard state(state_mutex_);
      ticket = next_ticket_++;
    }
    if (arrived_) arrived_();
    std::lock_guard lock(call_mutex_);
    {
      std::lock_guard state(state_mutex_);
      if (failure_ && ticket < failure_before_) return std::unexpected(*failure_);
    }
    auto answer = call();
    std::lock_guard state(state_mutex_);
    if (answer) {
      failure_.reset();
    } else {
      failure_ = answer.error();
      failure_before_ = next_ticket_;  // every caller that arrived while this call ran
    }
    return answer;
  }

  // Held across the store's call: a second caller waits for the prompt already up instead of raising its own.
  std::mutex call_mutex_;
  std::mutex state_mutex_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t failure_before_ = 0;
  std::optional<std::string> failure_;
  std::unique_ptr<SecretStore> store_;
  std::function<void()> arrived_;
};

}  // namespace

std::unique_ptr<SecretStore> share_failure_with_waiting(std::unique_ptr<SecretStore> store, std::function<void()> arrived) {
  return std::make_unique<SharingStore>(std::move(store), std::move(arrived));
}

// The commands use the file store when kFileStoreVariable is set and not empty (named afresh at each call,
// since tests switch it; it has no prompt), else the Secret Service, shared by every call of the run so that
// callers waiting for one prompt share its answer.
SecretStore& keyring() {
  static const std::unique_ptr<SecretStore> store = share_failure_with_waiting(make_secret_service_store());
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
