#include "shell/libsecret.store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "base/product.hpp"
#include "shell/glib.refs.hpp"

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

// The two attributes of an item; the table refers to the texts, which live as long as it.
struct Attributes {
  std::string service{platform::kSecretService};
  std::string account;
  HashTableRef table{g_hash_table_new(g_str_hash, g_str_equal)};

  explicit Attributes(std::string_view item) : account(item) {
    g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
    g_hash_table_insert(table.get(), const_cast<char*>("account"), account.data());
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

using ServicePtr = ObjectRef<SecretService>;
using ValueRef = Ref<SecretValue, secret_value_unref>;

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
  ErrorSlot error;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, error.out()));
  if (!service) return unavailable("connect", error.get());
  return service;
}

// Looks the item up; `unlock` asks the keyring to unlock it (the desktop may prompt), `all` also
// returns duplicates.
base::Status search(SecretService* service, std::string_view item, bool unlock, bool load_secrets,
                    bool all, ObjectList& out) {
  Attributes attrs(item);
  int flags = unlock ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  if (all) flags |= SECRET_SEARCH_ALL;
  ErrorSlot error;
  *out.out() = secret_service_search_sync(service, schema(), attrs.table.get(),
                                          static_cast<SecretSearchFlags>(flags), nullptr, error.out());
  if (error) return unavailable("search", error.get());
  return base::ok();
}

}  // namespace

base::Result<std::optional<std::string>> LibsecretStore::do_read(std::string_view item) {
  std::lock_guard lock(mu_);
  BASE_ASSIGN_OR_RETURN(ServicePtr service, connect());
  ObjectList found;
  BASE_TRY(search(service.get(), item, true, true, false, found));
  if (!found.get()) return std::optional<std::string>();
  auto* first = static_cast<SecretItem*>(found.get()->data);
  // An item the user would not unlock is there but out of reach: an error, not "missing".
  if (secret_item_get_locked(first)) return locked();
  ValueRef value(secret_item_get_secret(first));
  if (!value) return unavailable("read secret", nullptr);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

base::Status LibsecretStore::do_write(std::string_view item, std::string_view secret) {
  std::lock_guard lock(mu_);
  BASE_ASSIGN_OR_RETURN(ServicePtr service, connect());
  Attributes attrs(item);
  std::string label = "栗舍 · " + attrs.account;
  ValueRef value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  ErrorSlot error;
  // Stores into the default collection (unlocking it first when needed), replacing an item with
  // the same attributes.
  gboolean stored = secret_service_store_sync(service.get(), schema(), attrs.table.get(),
                                              SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                              nullptr, error.out());
  if (!stored) {
    if (error && g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) return locked();
    return unavailable("store", error.get());
  }
  return base::ok();
}

base::Status LibsecretStore::do_remove(std::string_view item) {
  std::lock_guard lock(mu_);
  BASE_ASSIGN_OR_RETURN(ServicePtr service, connect());
  ObjectList found;
  // Deleting never prompts: it runs on every start-up of a signed-out workspace, and a locked item
  // is as good as gone for the session it belonged to.
  BASE_TRY(search(service.get(), item, false, false, true, found));
  for (GList* l = found.get(); l; l = l->next) {
    auto* it = static_cast<SecretItem*>(l->data);
    // A locked item cannot be deleted; saying "removed" would leave a secret behind unnoticed.
    if (secret_item_get_locked(it)) return locked();
    ErrorSlot error;
    if (!secret_item_delete_sync(it, nullptr, error.out())) return unavailable("delete", error.get());
  }
  return base::ok();
}

}  // namespace shell
