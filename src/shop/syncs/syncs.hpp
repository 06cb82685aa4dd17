#pragma once
// Conversations from the marketplace: the recent-conversation sync, the message sync and the
// order sync, with the buyer-profile helpers they share with the live desk actions. Each IM
// operation opens one channel, makes its requests one at a time and closes it whatever happens;
// what was read is written only afterwards, in one transaction, onto the records as they are then.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "market/im/channel.hpp"
#include "market/mtop/mtop.hpp"
#include "shop/executor/executor.hpp"

namespace service {

struct State;

// Age after which a buyer profile is fetched again, and the version a profile is written with.
inline constexpr std::int64_t kProfileAgeMs = 86'400'000;
inline constexpr int kProfileVersion = 2;

inline constexpr const char* kOldCacheSession = "此会话来自旧缓存，请先更新最近会话列表";
inline constexpr const char* kMessagesUnknownShape = "消息结构待适配";
inline constexpr const char* kBadSessionNumber = "会话编号无效";
inline constexpr const char* kNoRecentOrders = "最近会话接口未提供关联订单号；不代表没有订单。可按订单号查询。";

// A copy of a record's member, null when it has none.
base::json member_or_null(const base::json& record, std::string_view key);

// One record written under its own hold of the store lock.
base::Status put_locked(const State& state, std::string_view kind, const std::string& account_id, std::string_view id,
                        const base::json& record);

// True for the marketplace errors that end a sync: a lost login ("AUTH:") or a demanded manual
// check ("RISK:").
bool ends_sync(std::string_view error);

// The shop's IM channel, opened with the shared client and the shop's jar.
base::Result<im::Channel> open_channel(const State& state, mtop::CookieJar& jar, std::string_view device_id,
                                       const ExecutorConfig& config);

// Sends the channel's Close frame when the scope ends, however it ends.
class ChannelScope {
 public:
  explicit ChannelScope(im::Channel& channel) : channel_(channel) {}
  ~ChannelScope() { im::close(channel_); }
  ChannelScope(const ChannelScope&) = delete;
  ChannelScope& operator=(const ChannelScope&) = delete;

 private:
  im::Channel& channel_;
};

// The conversation partner's (or, with `is_owner`, the shop's own) user information: the
// `userInfo` of the gateway's `im_user` answer, null when it has none.
base::Result<base::json> fetch_im_user(const State& state, const base::json& session, bool is_owner,
                                       mtop::CookieJar& jar, const ExecutorConfig& config);

// Copies the buyer's nickname and avatar into a session record and marks the profile refreshed.
void apply_buyer_profile(base::json& session, const base::json& info);

// One page of the shop's conversations (`more`: the page after the saved cursor, else the
// newest page with the pinned conversations merged in), stored with the account's paging state.
base::Result<std::vector<base::json>> sync_im_sessions(const State& state, mtop::CookieJar& jar,
                                                       const std::string& account_id, bool more,
                                                       const ExecutorConfig& config);

// `sync_sessions`, `sync_sessions_more`, `sync_messages`, `sync_messages_more`: the sync and the
// action's answer.
base::Result<base::json> sync_im_conversations(const State& state, std::string_view action, const base::json& payload,
                                               const std::string& account_id, mtop::CookieJar& jar,
                                               const ExecutorConfig& config);

// `sync_orders` inside the executor: jar, sessions, header and order lookups, audit row.
base::Result<base::json> run_order_sync(const State& state, const std::string& account_id,
                                        const ExecutorConfig& config);

}  // namespace service
