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
  return store::seal_credentials(state.vault.get(), account_id, jar);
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
    BASE_TRY(store::store_sealed_credentials(conn, id, sealed));
    BASE_TRY(store::put_record(conn, store::kind::kAccounts, id, id, record));
    return store::append_audit(conn, id, "添加账号", store::kAuditSuccess, "登录凭据已保存到本机，等待验证");
  }));
  return record;
}

base::Status save_cookies(const State& state, std::string_view account_id, const mtop::CookieJar& jar) {
  BASE_TRY(check_jar(account_id, jar));
  BASE_ASSIGN_OR_RETURN(const std::string sealed, sealed_jar(state, account_id, jar));
  BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
  return store::store_sealed_credentials(guard.conn(), account_id, sealed);
}

base::Result<mtop::CookieJar> load_cookies(const State& state, std::string_view account_id) {
  BASE_TRY(load_account(state, account_id));
  std::optional<std::string> stored;
  {
    BASE_ASSIGN_OR_RETURN(auto guard, lock_database(state));
    BASE_ASSIGN_OR_RETURN(stored, store::read_credentials(guard.conn(), account_id));
  }
  if (stored) {
    // Opened with the lock released: it may have to ask the keyring for the key, and a keyring
    // that cannot be used is this read's error.
    BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, store::open_credentials(state.vault.get(), account_id, std::move(*stored)));
    // An unusable stored jar is reported, never replaced from the keyring behind the user's back.
    BASE_TRY(mtop::validate_cookies(jar));
    return jar;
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
  if (keyring == nullptr) return platform::keyring_unavailable();
  auto read = keyring->read(account_id);
  if (!read.ok()) {
    // A locked keyring is a refused access; anything else means it could not be reached.
    if (read.kind() == base::ErrorKind::keyring_locked) return base::fail(std::string(kLegacyUnreadable));
    return platform::keyring_unavailable();
  }
  if (!*read) return base::fail(std::string(kLegacyUnreadable));
  std::optional<mtop::CookieJar> jar = base::parse_string_object(**read);
  if (!jar) return base::fail(std::string(kLegacyMalformed));
  return std::move(*jar);
}

}  // namespace service
