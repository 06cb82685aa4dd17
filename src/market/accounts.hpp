#pragma once
// Marketplace shops as workspace accounts, and each shop's cookie jar at rest. A jar is kept in
// its `credentials` row, sealed by the connection's vault; rows written before sealing existed
// are read as they are and sealed on their next write. Older per-shop keyring items are only
// read, and only while no product user owns the workspace.
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "market/mtop/mtop.hpp"

namespace platform {
class SecretStore;
}

namespace service {

struct State;

inline constexpr std::string_view kCookiesMismatch = "登录凭据与账号不匹配";
inline constexpr std::string_view kSignInAgainHere = "请在本机重新登录这个闲鱼店铺";
inline constexpr std::string_view kLegacyUnreadable = "无法读取账号凭据，请重新登录或检查密钥环授权";
inline constexpr std::string_view kLegacyMalformed = "凭据格式错误，请重新登录";

// Adds (or re-adds) the shop of a jar: its credentials row, its `accounts` record (written whole,
// status "unverified") and the audit row "添加账号", all in one transaction. Returns the record.
base::Result<base::json> add_account(const State& state, const mtop::CookieJar& jar, std::string_view name);

// Stores the jar of an account (after a gateway call changed it). The jar must be valid and its
// `unb` must be the account's user number.
base::Status save_cookies(const State& state, std::string_view account_id, const mtop::CookieJar& jar);

// The account's valid jar: its credentials row (opened by the state's vault), or, when it has
// none and no product user owns the workspace, the older item of the state's keyring (copied into
// the row on the way).
base::Result<mtop::CookieJar> load_cookies(const State& state, std::string_view account_id);

// The jar of the account's older keyring item. Without a keyring the item counts as unreachable.
base::Result<mtop::CookieJar> read_keychain_cookies(platform::SecretStore* keyring,
                                                    std::string_view account_id);

// The default name of a shop: "闲鱼账号 · " and the last 4 characters of its user number.
std::string account_name(std::string_view given, std::string_view unb);

}  // namespace service
