#pragma once
// Sending to a buyer: one text or picture message over the marketplace's web IM, at most once per
// request id. An outbox entry keyed by the interface's request id records each attempt around the
// channel; a repeated id answers the stored result of a confirmed send and is refused in every
// other state, so a message whose outcome is uncertain is never sent a second time from here.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shop/executor/executor.hpp"
#include "store/sqlite.hpp"

namespace service {

struct State;

inline constexpr const char* kSendTextLabel = "发送文字";
inline constexpr const char* kSendImageLabel = "发送图片";
inline constexpr const char* kPictureText = "[图片]";

inline constexpr const char* kBadRequestId = "发送请求编号无效";
inline constexpr const char* kRequestIdTaken = "发送请求不能用于其他消息";
inline constexpr const char* kAlreadyTried = "这条消息已尝试发送，请先同步或到官方聊天核对结果，避免重复发送";
inline constexpr const char* kRefusedNoReason = "闲鱼拒绝了本次发送，请在官方聊天检查会话状态";
inline constexpr const char* kReceiptMismatch = "发送回执不匹配，请在官方聊天核对结果";
inline constexpr const char* kSavedRemotelyOnly = "闲鱼已返回成功，但本地保存失败，请同步消息确认，勿重复发送";

// Audit details of a send.
inline constexpr const char* kSentDetail = "闲鱼已确认接收消息";
inline constexpr const char* kNotConnectedDetail = "连接失败，消息未提交";
inline constexpr const char* kRefusedDetail = "闲鱼未接受本次消息";
inline constexpr const char* kUncertainDetail = "未收到完整回执，未自动重发";
inline constexpr const char* kMismatchDetail = "发送回执不匹配，未自动重发";

// The status of an unsettled text send that a confirmed send of the same text to the same chat
// replaced; the entry's `replacedBy` names that send's request id.
inline constexpr const char* kReplacedStatus = "replaced";

// Most characters of the marketplace's refusal reason shown after "发送失败：".
inline constexpr std::size_t kReasonChars = 180;

// True for a UUID in one of its standard text forms: 32 hexadecimal digits, the 8-4-4-4-12
// hyphenated form, that form in braces, or after "urn:uuid:" (in any letter case).
bool valid_request_id(std::string_view id);

// The refusal text for a reply's reason: "发送失败：" and its first 180 characters that are not
// control characters; without such characters, the plain refusal text.
std::string refusal_text(std::string_view reason);

// The outbox entries whose send is not settled ("preparing", "submitted", "unknown"), as stored,
// in storage order: the snapshot's `unsettledSends`, so that every window, also after a restart,
// holds such a text as an uncertain send. The caller holds the store lock.
base::Result<std::vector<base::json>> unsettled_entries(store::Connection& conn);

// `send_text` and `send_image` of a live shop, inside the executor's hold of the operation lock:
// a payload with a non-null `image` is a picture send. Answers the stored message record.
base::Result<base::json> send_im_message(const State& state, const base::json& payload,
                                         const std::string& account_id, const ExecutorConfig& config);

}  // namespace service
