// Items in the Secret Service (gnome-keyring and the like) through libsecret: one item per name, found by
// the attributes service and account, the way a generic password is found by service and account in a
// keychain. Values go in and out as counted bytes, so any text the page stores comes back unchanged.
#include "keychain/secrets.hpp"

#include <libsecret/secret.h>

#include <cstdio>
#include <string_view>

namespace morvo::secrets {

std::string plain_keyring_error(std::string_view raw) {
  const auto has = [&](std::string_view part) { return raw.find(part) != std::string_view::npos; };
  if (has(kLockedText) || has("locked collection") || has("is locked") || has("dismissed"))
    return "The keyring is locked. Unlock it when your desktop asks, then try again.";
  if (has("Object does not exist at path") && has("/collection/"))
    return "The keyring has no collection to keep passwords in. Create one in your desktop's passwords app, then "
           "try again.";
  if (has("ServiceUnknown") || has("not provided by any .service files") || has("Could not connect") ||
      has("No such file or directory") || has("Cannot autolaunch"))
    return "No keyring is running on this desktop. Start one (GNOME Keyring, for example), then try again.";
  if (has("Timeout was reached") || has("timed out") || has("Timed out"))
    return "The keyring didn't answer in time. Try again.";
  return "The keyring failed: " + std::string(raw);
}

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
  std::fprintf(stderr, "[keyring] %s\n", text.c_str());
  return plain_keyring_error(text);
}

// A search that found nothing proves nothing while the collection new items go to is locked: a keyring may
// hide a locked collection's items from searches. It is unlocked first (the desktop asks the user); when it
// stays locked the answer is the locked keyring, never "no item", or the page would make a new identity
// over the one it cannot see.
std::optional<std::string> default_collection_locked() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) return take_error(error);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  std::optional<std::string> outcome;
  if (error) {
    outcome = take_error(error);
  } else if (collection && secret_collection_get_locked(collection)) {
    GList* objects = g_list_append(nullptr, collection);
    secret_service_unlock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    if (error) g_error_free(error);
    if (secret_collection_get_locked(collection)) outcome = plain_keyring_error(kLockedText);
  }
  if (collection) g_object_unref(collection);
  g_object_unref(service);
  return outcome;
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
    if (!items) {
      if (auto locked = default_collection_locked()) return std::unexpected(*locked);
      return std::optional<std::string>{};
    }
    auto* item = SECRET_ITEM(items->data);
    Result<std::optional<std::string>> outcome = std::unexpected(plain_keyring_error(kLockedText));
    if (!secret_item_get_locked(item)) {
      if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        outcome = std::optional<std::string>(std::string(data, length));
        secret_value_unref(value);
      } else {
        outcome = std::unexpected(plain_keyring_error("the keyring gave no value for the item"));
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
    if (!stored) return std::unexpected(plain_keyring_error("the Secret Service did not store the item"));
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
