#pragma once
// The forum client ("veve" on the page): keeps the forum credential in the keyring, checks it
// against the maker's backend, and forwards list, read, write and delete operations on posts and
// comments to the backend, turning its outcomes into messages. Forum content is never stored:
// every answer of the backend goes to the page unchanged.
//
// The credential is each product user's own keyring item ("community-session:" and the user id):
// no item means the product session's token serves (checked against the product user before every
// action); an empty item means the forum is disconnected; a token means connected with that token.
// Tokens are never logged or shown.
//
// Earlier builds kept one item, "community-session", for every product user of the machine. It is
// still read, for a user without an item of their own, as far as it can be attributed: a token is
// taken over (moved into that user's item) only when the backend says it is that user's; a token
// of anyone else is never used for them (the product session serves instead); the empty item
// (disconnected) still keeps the product token from serving.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/client/backend.hpp"
#include "maker/product_auth/session.hpp"

namespace service {
struct State;
}

namespace community {

// The single keyring item of earlier builds, and each product user's item of the forum token.
inline constexpr std::string_view kTokenItem = "community-session";
std::string token_item(std::string_view user_id);
// Record ids: 1 to 160 bytes after trimming.
inline constexpr std::size_t kMaxRecordIdBytes = 160;
inline constexpr std::size_t kMaxTokenBytes = 100;
// Posts per list page.
inline constexpr int kPageSize = 20;

inline constexpr const char* kBadRecordId = "社区记录编号无效";
inline constexpr const char* kBadToken = "社区会话凭据格式无效";
inline constexpr const char* kConnectFirst = "请先连接社区账号";
inline constexpr const char* kIdentityMismatch = "云端身份不匹配，请重新连接社区";
inline constexpr const char* kUnknownAction = "未知社区操作";
inline constexpr const char* kCannotReadState = "无法读取社区登录状态";
inline constexpr const char* kCannotSave = "无法保存社区会话";
inline constexpr const char* kCannotClear = "无法清除社区会话";
inline constexpr const char* kNoAnswer = "社区服务连接失败；内容尚未确认保存，请保留输入后重试";
inline constexpr const char* kExpired = "社区会话已过期或撤销，请重新连接";
inline constexpr const char* kNotAuthor = "只有作者可以修改或删除此内容";
inline constexpr const char* kNotFound = "内容不存在或社区服务尚未更新";
inline constexpr const char* kChanged = "内容已变化，请刷新后重试";
inline constexpr const char* kNotJson = "社区返回格式异常";

// The forum token form: the backend's token form (two lowercase letters, "_", 43 characters of
// A-Z a-z 0-9 "-" "_").
bool is_valid_token(std::string_view token, std::string_view marker = maker::kTokenMarker);

// The payload's member `key` as a record id: trimmed, 1 to 160 bytes (else the required-text
// message), every byte a digit, an ASCII letter or one of "_.:@-", and not "." or "..", which a
// server resolving dot segments would read as another path ("社区记录编号无效").
base::Result<std::string> validate_record_id(const base::json& payload, std::string_view key);

// The list request's path: "/v1/forum/posts?limit=20" followed by `category`, `q` and `before`
// as far as the payload has them (texts as they are, other values as compact JSON), encoded as
// an HTML form would be.
std::string list_path(const base::json& payload);

// What every action needs: the keyring and the store (service::State) and the backend.
struct Community {
  const service::State* state = nullptr;
  const maker::Backend* backend = nullptr;  // outlives the module (held by product_auth::Auth)
};

// `community::request`: one forum request with the credential as bearer; the backend's JSON
// answer, or the outcome's message.
base::Result<base::json> request(const maker::Backend& backend, std::string method, std::string path,
                                 const std::string& credential,
                                 std::optional<base::json> body = std::nullopt);

// `community::run_action`: the eleven "community_" actions. `session` is the product session the
// router read for the request (none when signed out). Blocks on the keyring and the network.
base::Result<base::json> run_action(const Community& community,
                                    const std::optional<product_auth::Session>& session,
                                    std::string_view action, const base::json& payload);

}  // namespace community
