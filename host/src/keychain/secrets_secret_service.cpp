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

std::string take_error(GError* error) {
  std::string text = error->message ? error->message : "the Secret Service failed";
  g_error_free(error);
  return text;
}

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> get(const std::string& name) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service_.c_str(),
                                                            "account", name.c_str(), nullptr);
    if (error) {
      if (value) secret_value_unref(value);
      return std::unexpected(take_error(error));
    }
    if (!value) return std::optional<std::string>{};
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string text(data, length);
    secret_value_unref(value);
    return text;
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
