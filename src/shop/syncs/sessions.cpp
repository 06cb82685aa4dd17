// The recent-conversation sync: one page of the shop's conversations from the web IM, with the
// locally known profile, header and message paging kept and stale buyer profiles refreshed.
#include <array>
#include <optional>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "market/accounts.hpp"
#include "market/im/normalize.hpp"
#include "market/im/paging.hpp"
#include "market/normalize.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

constexpr std::int64_t kPageSize = 50;
constexpr std::int64_t kPinnedLimit = 2000;

// Fields a conversation keeps from its stored record while the fresh one has no usable value.
constexpr std::array<std::string_view, 8> kKeptFields{
    "buyer",  "avatarUrl",        "profileAt",        "profileVersion",
    "header", "messagesSyncedAt", "recentMessageIds", "messagePage"};

bool usable(const json* value) {
  return value != nullptr && !value->is_null() && !(value->is_string() && value->get_ref<const std::string&>().empty());
}

void keep_stored_fields(json& session, const json& stored) {
  for (std::string_view key : kKeptFields) {
    if (usable(base::member(session, key))) continue;
    const json* old = base::member(stored, key);
    session[std::string(key)] = old ? *old : json(nullptr);
  }
}

// A single chat's profile is due unless it is of the current version, names the buyer and is at
// most a day old. `profileAt` counts only as an integer that fits int64; anything else is 0.
bool profile_due(const json& session) {
  if (base::int_member(session, "userType") == 2) return false;
  if (base::int_member(session, "profileVersion") != kProfileVersion) return true;
  if (base::json_text(session, "buyer").empty()) return true;
  const std::int64_t at = base::int_member(session, "profileAt").value_or(0);
  return at < base::now_ms() - kProfileAgeMs;
}

// The pinned conversations merged into the page: one already on it replaces the first record of
// the same id in its place, any other is appended.
void merge_pinned(std::vector<json>& sessions, std::vector<json> pinned) {
  for (json& pin : pinned) {
    const json* id = base::member(pin, "id");
    auto same = std::find_if(sessions.begin(), sessions.end(), [&](const json& s) {
      const json* other = base::member(s, "id");
      return id && other && *id == *other;
    });
    if (same != sessions.end())
      *same = std::move(pin);
    else
      sessions.push_back(std::move(pin));
  }
}

// The device id of the shop's IM operations, made and written once; the write stands whatever
// the sync does afterwards.
base::Result<std::string> device_id(const State& state, const std::string& account_id, const json& account) {
  if (std::string_view id = base::json_text(account, "imDeviceId"); !id.empty()) return std::string(id);
  std::string made = base::uuid_v4() + "-" + std::string(normalize::own_user_number(account_id));
  BASE_ASSIGN_OR_RETURN(json written, update_account(state, account_id, [&](json& current) {
                          // Another operation may have made one meanwhile; the first one made stays.
                          if (base::json_text(current, "imDeviceId").empty()) current["imDeviceId"] = made;
                        }));
  return std::string(base::json_text(written, "imDeviceId"));
}

struct Fetched {
  std::vector<json> sessions;
  im::Page page;
};

base::Result<Fetched> fetch_page(im::Channel& channel, const std::string& account_id, std::int64_t cursor) {
  BASE_ASSIGN_OR_RETURN(json reply, im::request(channel, im::kListNewestPath, json::array({cursor, kPageSize})));
  BASE_ASSIGN_OR_RETURN(std::vector<json> sessions, im::normalize_conversations(account_id, reply));
  BASE_ASSIGN_OR_RETURN(im::Page page, im::check_page({}, reply, cursor));
  if (cursor == im::kFirstCursor) {
    json query = json::array({json{{"maxCount", kPinnedLimit}, {"topRank", im::kFirstCursor}}});
    BASE_ASSIGN_OR_RETURN(json top, im::request(channel, im::kListTopPath, query));
    BASE_ASSIGN_OR_RETURN(std::vector<json> pinned, im::normalize_conversations(account_id, top));
    merge_pinned(sessions, std::move(pinned));
  }
  return Fetched{std::move(sessions), std::move(page)};
}

// The page and the account's paging state in one transaction. The account is read again inside
// it and only the fields this sync owns are set, so that a rename made meanwhile survives.
base::Status store_page(const State& state, const std::string& account_id, const std::vector<json>& sessions,
                        const im::Page& page, bool more) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  return store::with_transaction(db.conn(), [&]() -> base::Status {
    BASE_TRY(store_records_by_id(sessions, db.conn(), store::kind::kSessions, account_id));
    BASE_ASSIGN_OR_RETURN(json account, store::get_record(db.conn(), store::kind::kAccounts, account_id, account_id));
    im::merge_id_list(account, "sessionIds", sessions);
    im::store_page_state(account, im::kSessionPageKey, page.next_cursor, page.has_more,
                         im::replaces_page_state(account, im::kSessionPageKey, more, page.has_more, page.next_cursor));
    account["sessionsSyncedAt"] = base::now_ms();
    account["chatSource"] = "im";
    account["chatError"] = nullptr;
    return store::put_record(db.conn(), store::kind::kAccounts, account_id, account_id, account);
  });
}

}  // namespace

base::Result<std::vector<json>> sync_im_sessions(const State& state, mtop::CookieJar& jar,
                                                 const std::string& account_id, bool more,
                                                 const ExecutorConfig& config) {
  BASE_ASSIGN_OR_RETURN(json account, load_account(state, account_id));
  BASE_ASSIGN_OR_RETURN(std::string device, device_id(state, account_id, account));
  BASE_ASSIGN_OR_RETURN(std::optional<std::int64_t> cursor, im::page_cursor(account, im::kSessionPageKey, more));
  if (!cursor) return std::vector<json>{};

  BASE_ASSIGN_OR_RETURN(im::Channel channel, open_channel(state, jar, device, config));
  base::Result<Fetched> fetched = [&] {
    ChannelScope closing(channel);
    return fetch_page(channel, account_id, *cursor);
  }();
  if (!fetched.ok()) return fetched.take_error();
  std::vector<json>& sessions = fetched->sessions;

  for (json& session : sessions) {
    std::optional<json> stored;
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
      // Only a missing record means there is none: a record that cannot be read fails the sync
      // rather than losing the fields kept from it.
      BASE_ASSIGN_OR_RETURN(
          stored, store::find_record(db.conn(), store::kind::kSessions, account_id, base::json_text(session, "id")));
    }
    if (stored) keep_stored_fields(session, *stored);
    if (!profile_due(session)) continue;
    base::Result<json> info = fetch_im_user(state, session, false, jar, config);
    if (info.ok())
      apply_buyer_profile(session, *info);
    else if (ends_sync(info.error()))
      return info.take_error();
  }

  BASE_TRY(store_page(state, account_id, sessions, fetched->page, more));
  return std::move(sessions);
}

}  // namespace service
