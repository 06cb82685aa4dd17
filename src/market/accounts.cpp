#include "market/accounts.hpp"

#include <optional>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/cookie_jar.hpp"
#include "base/text.hpp"
#include "market/normalize.hpp"
#include "platform/secret_store.hpp"
#include "store/keyring_vault.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

namespace service {
namespace {

constexpr std::size_t kNameChars = 60;

// A valid jar that belongs to the account: its `unb` is the account's user number.
base::Status check_jar(std::string_view account_id, const mtop::CookieJar& jar) {
  BASE_TRY(mtop::validate_cookies(jar));
  auto unb = jar.find("unb");
  if (unb == jar.end() || unb->second != normalize::own_user_number(account_id))
    return base::fail(std::string(kCookiesMismatch));
  return base::ok();
}

// The row text of a jar, sealed. Sealing may reach the keyring (an unlock prompt, the first key),
// so it runs with the database lock released. There is no plain fallback: without a vault the
// jar is not stored at all.
base::Result<std::string> sealed_jar(const State& state, std::string_view account_id, const mtop::CookieJar& jar) {
  BASE_ASSIGN_OR_RETURN(std::string text, store::cookies_text(jar));
  if (!state.vault) return base::fail(store::kCredentialsNotSaved);
  auto sealed = state.vault->seal(text, account_id);
  if (!sealed.ok()) return base::fail(store::kCredentialsNotSaved);
  return std::move(*sealed);
}

}  // namespace

std::string account_name(std::string_view given, std::string_view unb) {
  std::string_view trimmed = base::trim(given);
  if (!trimmed.empty()) return std::string(base::utf8_first_chars(trimmed, kNameChars));
  // `unb` is all digits, so its last 4 characters are its last 4 bytes.
  std::string_view tail = unb.size() > 4 ? unb.substr(unb.size() - 4) : unb;
  return "闲鱼账号 · " + std::string(tail);
}

base::Result<base::json> add_account(const State& state, const mtop::CookieJar& jar, std::string_view name) {
  BASE_TRY(mtop::validate_cookies(jar));
  const std::string& unb = jar.at("unb");
  const std::string id = "live-" + unb;
  BASE_ASSIGN_OR_RETURN(const std::string sealed, sealed_jar(state, id, jar));

  // Written whole: whatever an earlier record of this shop carried is replaced.
  base::json record = {
      {"accountId", id},         {"id", id},
      {"mode", "live"},          {"name", account_name(name, unb)},
      {"status", "unverified"},  {"updatedAt", base::now_ms()},
  };
  BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
  store::Connection& conn = guard.conn();
  // One transaction, so that a shop is never left with a jar but no record, or a record whose
  // jar is missing.
  BASE_TRY(store::with_transaction(conn, [&]() -> base::Status {
    if (!store::write_credential_row(conn, id, sealed).ok()) return base::fail(store::kCredentialsNotSaved);
    BASE_TRY(store::put_record(conn, store::kind::kAccounts, id, id, record));
    return store::append_audit(conn, id, "添加账号", store::kAuditSuccess, "登录凭据已保存到本机，等待验证");
  }));
  return record;
}

base::Status save_cookies(const State& state, std::string_view account_id, const mtop::CookieJar& jar) {
  BASE_TRY(check_jar(account_id, jar));
  BASE_ASSIGN_OR_RETURN(const std::string sealed, sealed_jar(state, account_id, jar));
  BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
  if (!store::write_credential_row(guard.conn(), account_id, sealed).ok())
    return base::fail(store::kCredentialsNotSaved);
  return base::ok();
}

base::Result<mtop::CookieJar> load_cookies(const State& state, std::string_view account_id) {
  BASE_TRY(load_account(state, account_id));
  // A sealed row opens with the key, which the keyring gives only with the store lock released;
  // a failure here shows in the read below, and only when the row is sealed.
  if (state.vault) (void)state.vault->load_key(false);
  std::optional<store::Cookies> stored;
  {
    BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
    BASE_ASSIGN_OR_RETURN(stored, store::load_credentials(guard.conn(), state.vault.get(), account_id));
  }
  if (stored) {
    // An unusable stored jar is reported, never replaced from the keyring behind the user's back.
    BASE_TRY(mtop::validate_cookies(*stored));
    return std::move(*stored);
  }
  {
    BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
    BASE_ASSIGN_OR_RETURN(auto owner, workspace::load_owner(guard.conn()));
    // Older keyring items predate product users: a signed-in user's shop must sign in here.
    if (owner && !owner->empty()) return base::fail(std::string(kSignInAgainHere));
  }
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, read_keychain_cookies(state.secrets.get(), account_id));
  BASE_TRY(save_cookies(state, account_id, jar));
  return jar;
}

base::Result<mtop::CookieJar> read_keychain_cookies(platform::SecretStore* keyring,
                                                    std::string_view account_id) {
  if (keyring == nullptr) return base::fail(std::string(platform::kKeyringUnavailable));
  auto read = keyring->read(account_id);
  if (!read.ok()) {
    // A locked keyring is a refused access; anything else means it could not be reached.
    if (read.error() == platform::kKeyringLocked) return base::fail(std::string(kLegacyUnreadable));
    return base::fail(std::string(platform::kKeyringUnavailable));
  }
  if (!*read) return base::fail(std::string(kLegacyUnreadable));
  std::optional<mtop::CookieJar> jar = base::parse_string_object(**read);
  if (!jar) return base::fail(std::string(kLegacyMalformed));
  return std::move(*jar);
}

}  // namespace service
