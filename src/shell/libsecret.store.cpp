#include "shell/libsecret.store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "base/product.hpp"

#include "base/log.hpp"

namespace shell {
namespace {

// Items are matched by their two attributes only (not by the schema name), so an item filed under
// the same service and account by another tool is the same item.
const SecretSchema* schema() {
  static const std::string name = std::string(base::product::kIdentifier) + ".Secret";
  static const SecretSchema s = {
      name.c_str(),
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &s;
}

struct Attributes {
  std::string service{platform::kSecretService};
  std::string account;
  GHashTable* table = nullptr;

  explicit Attributes(std::string_view item) : account(item) {
    table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), service.data());
    g_hash_table_insert(table, const_cast<char*>("account"), account.data());
  }
  ~Attributes() { g_hash_table_unref(table); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
};

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, decltype(&g_object_unref)>;

// `step` names what failed; the user only reads the fixed text, so the D-Bus or daemon message
// goes to the diagnostic log.
base::Error unavailable(std::string_view step, const GError* error) {
  // The cached proxy may be bound to a daemon that has gone away; dropping it lets the next call
  // find a restarted keyring instead of failing for the rest of the process.
  secret_service_disconnect();
  base::log::warn("keyring", std::string(step) + ": " + (error && error->message ? error->message : "no answer"));
  return platform::keyring_unavailable();
}

base::Error locked() { return platform::keyring_locked(); }

base::Result<ServicePtr> connect() {
  ErrorHolder e;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  if (!service) return unavailable("connect", e.error);
  return ServicePtr(service, g_object_unref);
}

// Looks the item up; `unlock` asks the keyring to unlock it (the desktop may prompt), `all` also
// returns duplicates.
base::Status search(SecretService* service, std::string_view item, bool unlock, bool load_secrets,
                    bool all, ItemList& out) {
  Attributes attrs(item);
  int flags = unlock ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  if (all) flags |= SECRET_SEARCH_ALL;
  ErrorHolder e;
  out.items = secret_service_search_sync(service, schema(), attrs.table,
                                         static_cast<SecretSearchFlags>(flags), nullptr, &e.error);
  if (e.error) return unavailable("search", e.error);
  return base::ok();
}

}  // namespace

base::Result<std::optional<std::string>> LibsecretStore::read(std::string_view item) {
  std::lock_guard lock(mu_);
  BASE_ASSIGN_OR_RETURN(ServicePtr service, connect());
  ItemList found;
  BASE_TRY(search(service.get(), item, true, true, false, found));
  if (!found.items) return std::optional<std::string>();
  auto* first = static_cast<SecretItem*>(found.items->data);
  // An item the user would not unlock is there but out of reach: an error, not "missing".
  if (secret_item_get_locked(first)) return locked();
  SecretValue* value = secret_item_get_secret(first);
  if (!value) return unavailable("read secret", nullptr);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> secret(std::string(bytes, length));
  secret_value_unref(value);
  return secret;
}

base::Status LibsecretStore::write(std::string_view item, std::string_view secret) {
  std::lock_guard lock(mu_);
  BASE_ASSIGN_OR_RETURN(ServicePtr service, connect());
  Attributes attrs(item);
  std::string label = "栗舍 · " + attrs.account;
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                        "text/plain");
  ErrorHolder e;
  // Stores into the default collection (unlocking it first when needed), replacing an item with
  // the same attributes.
  gboolean stored = secret_service_store_sync(service.get(), schema(), attrs.table,
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                              nullptr, &e.error);
  secret_value_unref(value);
  if (!stored) {
    if (e.error && g_error_matches(e.error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return locked();
    return unavailable("store", e.error);
  }
  return base::ok();
}

base::Status LibsecretStore::remove(std::string_view item) {
  std::lock_guard lock(mu_);
  BASE_ASSIGN_OR_RETURN(ServicePtr service, connect());
  ItemList found;
  // Deleting never prompts: it runs on every start-up of a signed-out workspace, and a locked item
  // is as good as gone for the session it belonged to.
  BASE_TRY(search(service.get(), item, false, false, true, found));
  for (GList* l = found.items; l; l = l->next) {
    auto* it = static_cast<SecretItem*>(l->data);
    // A locked item cannot be deleted; saying "removed" would leave a secret behind unnoticed.
    if (secret_item_get_locked(it)) return locked();
    ErrorHolder e;
    if (!secret_item_delete_sync(it, nullptr, &e.error)) return unavailable("delete", e.error);
  }
  return base::ok();
}

}  // namespace shell
