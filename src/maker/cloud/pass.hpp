#pragma once
// One sync pass of the product user's workspace with the maker's backend: the identity check,
// the pull of every cloud record changed since the user's cursor (applied page by page, or parked
// as a conflict), then the upload of the live shops' records that changed here. Requests go one
// at a time; the store lock is taken around single steps only, never across a request, and the
// workspace owner is checked under the same hold as the writes that follow it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/cloud/records.hpp"
#include "store/sqlite.hpp"

namespace net {
class Client;
}
namespace product_auth {
struct Session;
}
namespace service {
struct State;
}

namespace cloud {

inline constexpr const char* kNoNetwork = "网络暂不可用，数据已保留，联网后自动重试";
inline constexpr const char* kSessionExpired = "登录已过期或撤销，请重新登录";
inline constexpr const char* kInvalidAnswer = "云端响应无效";
inline constexpr const char* kIdentityFailed = "云端身份校验失败";
inline constexpr const char* kUserSwitched = "账号已切换，停止本次同步";
inline constexpr const char* kInvalidVersion = "云端版本无效";
inline constexpr const char* kUploadRefused = "云端有新修改，正在重新核对；两端数据均已保留";
inline constexpr const char* kInvalidLocalId = "业务记录编号无效";
inline constexpr int kPageSize = 200;
// The longest the upload holds the store lock at a time: a step of a batch that has held it this
// long lets it go and takes it again, so that an action waiting for the store gets in.
inline constexpr std::chrono::milliseconds kHoldSlice{20};

struct PassResult {
  std::int64_t uploaded = 0;
  std::int64_t downloaded = 0;
  std::int64_t conflicts = 0;
  base::json to_json() const;
};

struct Answer {
  long status = 0;
  base::json body;
};

// One request of the pass with the bearer token and, when given, a compact JSON body (a DELETE
// carries one too). A transport failure or time-out, a 401 (its body is never looked at) and a
// body that is not JSON, whatever the status, are errors with their texts.
base::Result<Answer> send_request(const net::Client& client, std::string_view method, const std::string& url,
                                  std::string_view token, std::optional<std::string> body = std::nullopt);

// The same request with the answer's body left as its text: a transport failure, a time-out and
// a 401 are errors, the body is not read. The caller reads it as send_request would.
struct AnswerText {
  long status = 0;
  std::string body;
};
base::Result<AnswerText> send_request_text(const net::Client& client, std::string_view method,
                                           const std::string& url, std::string_view token,
                                           std::optional<std::string> body = std::nullopt);

// Nothing while the recorded workspace owner is `user`; "账号已切换，停止本次同步" otherwise.
base::Status ensure_same_user(store::Connection& conn, std::string_view user);

// A pulled cloud record that this client takes: its key and version, and the cloud copy of its
// data (null for a deletion).
struct PulledRecord {
  RecordKey key;
  std::int64_t version = 0;
  bool deleted = false;
  base::json copy;
};
// The checks of a pulled record that need nothing stored: its key, version, identity, a shop's
// mode and the size of its copy. A failure is the client's refusal of the record.
base::Result<PulledRecord> check_remote_record(const base::json& remote);

// Applies one pulled cloud record (the caller holds the store lock inside a savepoint). True when
// local records were written or deleted; a clash with a local change is stored as a conflict and
// counts as unchanged.
base::Result<bool> apply_remote_record(store::Connection& conn, std::string_view user, const base::json& remote);
// The same for a record already checked. `held`, when given, is set when the record moved
// nothing: an older version than the agreement, or the agreed version and content themselves.
base::Result<bool> apply_pulled_record(store::Connection& conn, std::string_view user, const base::json& remote,
                                       const PulledRecord& pulled, bool* held = nullptr);

// The whole pass against the backend at `base_url` (scheme and host). `changed`, when given,
// receives how many pulled records changed local ones, also when the pass then fails: pages
// applied before a failure stay applied.
base::Result<PassResult> sync_pass(const std::string& base_url, const service::State& state,
                                   const product_auth::Session& session, std::int64_t* changed = nullptr);

}  // namespace cloud
