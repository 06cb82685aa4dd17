#pragma once
// The chat desk's live actions: the shop's customer-service staff list, a buyer's profile, the
// orders behind a conversation, clearing the unread marks at the marketplace, and the chat image
// upload. The first four make signed gateway calls with the shop's jar and write what came back;
// the upload writes nothing. No audit row.
#include <set>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "market/mtop/mtop.hpp"
#include "shop/executor/executor.hpp"

namespace service {
struct State;
}

namespace desk {

inline constexpr const char* kUnknownLiveDeskAction = "未知聊天同步操作";
inline constexpr const char* kNoChatOrder = "当前会话未返回订单号，可输入订单号查询";
// Most orders one `sync_chat_orders` looks up.
inline constexpr std::size_t kMaxChatOrders = 20;

// `sync_staff`, `clear_unread`, `sync_customer`, `sync_chat_orders`, `upload_image`. The executor has checked the
// live account and lends its jar; errors come back unchanged.
base::Result<base::json> run_live_desk_action(const service::State& state, std::string_view action,
                                              const base::json& payload, const std::string& account_id,
                                              mtop::CookieJar& jar, const service::ExecutorConfig& config);

// Order numbers anywhere in a trade-header answer: the values of `orderId`, `bizOrderId` and
// `tradeId` members (texts as they are, other values in their JSON form) of at least 10 ASCII
// digits. Such a member's value is not searched further.
void collect_order_ids(const base::json& value, std::set<std::string>& ids);

}  // namespace desk
