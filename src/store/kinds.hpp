#pragma once
// The workspace record kinds in one place: their names, how each record's id is formed, which
// kinds are synced and the synced fields of each (the fields a cloud copy carries, in order).
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace store {

namespace kind {
inline constexpr std::string_view kAccounts = "accounts";
inline constexpr std::string_view kItems = "items";
inline constexpr std::string_view kOrders = "orders";
inline constexpr std::string_view kSessions = "sessions";
inline constexpr std::string_view kMessages = "messages";
inline constexpr std::string_view kRules = "rules";
inline constexpr std::string_view kDrafts = "drafts";
inline constexpr std::string_view kQuickReplies = "quickReplies";
inline constexpr std::string_view kCustomers = "customers";
inline constexpr std::string_view kChatSettings = "chatSettings";
inline constexpr std::string_view kSessionMeta = "sessionMeta";
inline constexpr std::string_view kRentalSettings = "rentalSettings";
inline constexpr std::string_view kRentalDevices = "rentalDevices";
inline constexpr std::string_view kRentals = "rentals";
inline constexpr std::string_view kStaff = "staff";
inline constexpr std::string_view kCustomerProfiles = "customerProfiles";
inline constexpr std::string_view kOutbox = "outbox";
inline constexpr std::string_view kSyncPayloads = "sync_payloads";
}  // namespace kind

// How a record's id is formed. The store key is always (kind, record.accountId, record.id); for
// `accounts` both are the account id.
enum class IdRule {
  kAccountId,       // the shop's own account id: accounts, chatSettings, rentalSettings, staff
  kMarketplaceId,   // the marketplace's id of the thing: items, orders, sessions, messages
  kSessionId,       // the conversation's id: drafts (one per chat), sessionMeta
  kBuyerId,         // the buyer's user id: customers, customerProfiles
  kOrderId,         // the order the booking belongs to: rentals (one per order)
  kGivenOrUuid,     // given by the editor, else a new UUID v4: rules, quickReplies, rentalDevices
  kRequestId,       // the interface's requestId of the send: outbox
  kRequestName,     // names the marketplace request answered ("items", "head-{}", "order-{}")
};

struct KindInfo {
  std::string_view name;
  IdRule id_rule;
  bool synced;
  bool in_snapshot;
  // The synced fields, in the order of the cloud copy; empty for local-only kinds.
  std::span<const std::string_view> synced_fields;
};

namespace detail {
using F = std::string_view;
inline constexpr F kAccountsFields[] = {"id", "accountId", "name", "mode", "avatarUrl"};
inline constexpr F kItemsFields[] = {"id",        "accountId", "title", "category", "priceFen", "imageUrl",
                                     "status",    "updatedAt", "views", "browse",   "want",     "art"};
inline constexpr F kOrdersFields[] = {"id",        "accountId",  "title",     "status",           "buyer",
                                      "buyerId",   "sellerId",   "itemId",    "amountFen",        "imageUrl",
                                      "trackingNo", "logisticsCompany", "updatedAt", "statusDescription",
                                      "sessionId", "peerId",     "art"};
inline constexpr F kSessionsFields[] = {
    "id",           "accountId",  "cid",           "source",    "buyer",      "buyerId",   "avatarUrl",
    "itemId",       "itemTitle",  "itemImageUrl",  "sellerId",  "orderId",    "sessionType", "userType",
    "peerType",     "notification", "recipients",  "lastMessageId", "lastText", "unread",  "time",
    "sortTime",     "topRank",    "tradeStatus",   "tradeStyle"};
inline constexpr F kMessagesFields[] = {"id",   "accountId", "sessionId", "source", "text",     "mine", "time",
                                        "imageUrl", "isTip", "readStatus", "sender", "delivery", "card"};
inline constexpr F kRulesFields[] = {"id",    "accountId", "name",      "keywords",
                                     "reply", "enabled",   "matchMode", "priority"};
inline constexpr F kDraftsFields[] = {"id", "accountId", "sessionId", "text", "time", "ruleId"};
inline constexpr F kQuickRepliesFields[] = {"id", "accountId", "name", "text", "group", "shortcut", "updatedAt"};
inline constexpr F kCustomersFields[] = {"id", "accountId", "name", "note", "tags", "updatedAt"};
inline constexpr F kChatSettingsFields[] = {"id", "accountId", "suggest", "sound", "updatedAt"};
inline constexpr F kSessionMetaFields[] = {"id", "accountId", "pinned", "done"};
inline constexpr F kRentalSettingsFields[] = {"id", "accountId", "enabled"};
inline constexpr F kRentalDevicesFields[] = {"id",     "accountId", "name",      "serialNumber",
                                             "status", "itemId",    "group",     "tags",
                                             "photoData", "note",   "version",   "updatedAt"};
inline constexpr F kRentalsFields[] = {"id",           "accountId",       "orderId",
                                       "deviceIds",    "shipOutDate",     "rentalStartDate",
                                       "rentalEndDate", "returnToWarehouseDate", "status",
                                       "note",         "version",         "updatedAt",
                                       "closedAt",     "completedAt"};
}  // namespace detail

// Every kind; the first fourteen are the synced ones, in the order the workspace lists them.
inline constexpr std::array<KindInfo, 18> kKinds = {{
    {kind::kAccounts, IdRule::kAccountId, true, true, detail::kAccountsFields},
    {kind::kItems, IdRule::kMarketplaceId, true, true, detail::kItemsFields},
    {kind::kOrders, IdRule::kMarketplaceId, true, true, detail::kOrdersFields},
    {kind::kSessions, IdRule::kMarketplaceId, true, true, detail::kSessionsFields},
    {kind::kMessages, IdRule::kMarketplaceId, true, true, detail::kMessagesFields},
    {kind::kRules, IdRule::kGivenOrUuid, true, true, detail::kRulesFields},
    {kind::kDrafts, IdRule::kSessionId, true, true, detail::kDraftsFields},
    {kind::kQuickReplies, IdRule::kGivenOrUuid, true, true, detail::kQuickRepliesFields},
    {kind::kCustomers, IdRule::kBuyerId, true, true, detail::kCustomersFields},
    {kind::kChatSettings, IdRule::kAccountId, true, true, detail::kChatSettingsFields},
    {kind::kSessionMeta, IdRule::kSessionId, true, true, detail::kSessionMetaFields},
    {kind::kRentalSettings, IdRule::kAccountId, true, true, detail::kRentalSettingsFields},
    {kind::kRentalDevices, IdRule::kGivenOrUuid, true, true, detail::kRentalDevicesFields},
    {kind::kRentals, IdRule::kOrderId, true, true, detail::kRentalsFields},
    {kind::kStaff, IdRule::kAccountId, false, true, {}},
    {kind::kCustomerProfiles, IdRule::kBuyerId, false, true, {}},
    {kind::kOutbox, IdRule::kRequestId, false, false, {}},
    {kind::kSyncPayloads, IdRule::kRequestName, false, false, {}},
}};

// The fourteen synced kinds, in order.
inline constexpr std::array<std::string_view, 14> kSyncedKinds = {
    kind::kAccounts,     kind::kItems,         kind::kOrders,     kind::kSessions,       kind::kMessages,
    kind::kRules,        kind::kDrafts,        kind::kQuickReplies, kind::kCustomers,    kind::kChatSettings,
    kind::kSessionMeta,  kind::kRentalSettings, kind::kRentalDevices, kind::kRentals};

// The sixteen kinds of the workspace snapshot, in the snapshot's order.
inline constexpr std::array<std::string_view, 16> kSnapshotKinds = {
    kind::kAccounts,       kind::kSessions,      kind::kMessages,      kind::kOrders,
    kind::kItems,          kind::kRules,         kind::kDrafts,        kind::kQuickReplies,
    kind::kCustomers,      kind::kChatSettings,  kind::kSessionMeta,   kind::kStaff,
    kind::kCustomerProfiles, kind::kRentalSettings, kind::kRentalDevices, kind::kRentals};

// The kind's description, or none for an unknown name.
constexpr const KindInfo* find_kind(std::string_view name) {
  for (const auto& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

constexpr bool is_synced_kind(std::string_view name) {
  const KindInfo* k = find_kind(name);
  return k && k->synced;
}

// The synced fields of a kind in cloud-copy order; empty for any other kind.
constexpr std::span<const std::string_view> synced_fields(std::string_view name) {
  const KindInfo* k = find_kind(name);
  return k ? k->synced_fields : std::span<const std::string_view>{};
}

// Demo shops ("demo-...") never leave the machine.
constexpr bool is_demo_account(std::string_view account_id) { return account_id.starts_with("demo-"); }

// Prefix of a real shop's account id ("live-" + the marketplace user number).
inline constexpr std::string_view kLiveAccountPrefix = "live-";

}  // namespace store
