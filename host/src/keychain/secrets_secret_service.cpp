// Items in the Secret Service (gnome-keyring and the like) through libsecret: one item per name, found by
// the attributes service and account, the way a generic password is found by service and account in a
// keychain. Values go in and out as counted bytes, so any text the page stores comes back unchanged.
#include "keychain/secrets.hpp"

#include <libsecret/secret.h>

namespace morvo::secrets {
namespace {

const SecretSchema* schema() {
  static const SecretSchema value = {
      "app.vedadav.desktop.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &value;
}

constexpr const char* kLocked = "the keyring is locked and was not unlocked";

std::string take_error(GError* error) {
  std::string text = error->message ? error->message : "the Secret Service failed";
  g_error_free(error);
  return text;
}

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    // A search that unlocks and loads, rather than a plain lookup: a lookup whose unlock prompt is turned
    // away answers "no item", and the page would then make a new identity over the one it cannot read.
    GHashTable* attributes =
        secret_attributes_build(schema(), "service", service_.c_str(), "account", name.c_str(), nullptr);
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        nullptr, schema(), attributes,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
      g_list_free_full(items, g_object_unref);
      return std::unexpected(take_error(error));
    }
    if (!items) return std::optional<std::string>{};
    auto* item = SECRET_ITEM(items->data);
    Result<std::optional<std::string>> outcome = std::unexpected(std::string(kLocked));
    if (!secret_item_get_locked(item)) {
      if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        outcome = std::optional<std::string>(std::string(data, length));
        secret_value_unref(value);
      } else {
        outcome = std::unexpected(std::string("the keyring gave no value for the item"));
      }
    }
    g_list_free_full(items, g_object_unref);
    return outcome;
  }

  Result<Unit> set(const std::string& name, const std::string& value) override {
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = service_ + " (" + name + ")";
    GError* error = nullptr;
    const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                              secret, nullptr, &error, "service", service_.c_str(),
                                                              "account", name.c_str(), nullptr);
    secret_value_unref(secret);
    if (error) return std::unexpected(take_error(error));
    if (!stored) return std::unexpected("the Secret Service did not store the item");
    return Unit{};
  }

 private:
  std::string service_;
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_service_store(std::string service) {
  return std::make_unique<SecretServiceStore>(std::move(service));
}

}  // namespace morvo::secrets
