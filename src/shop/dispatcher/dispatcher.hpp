#pragma once
// The local action dispatcher: every action that works on the local database only. It reads the
// whole workspace for the interface, keeps drafts, marks conversations read, writes the local
// messages of demo shops, adds, renames and removes shops, and hands the rule and chat-desk
// actions on. It never touches the network and never takes the operation lock.
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/action.hpp"

namespace service {

struct State;

// The dispatcher's rows in the action table: every action no other row names, through the
// empty prefix, and its named actions that differ from the default.
inline constexpr action::Row kDispatcherRows[] = {
    {.name = "", .prefix = true},
    // The rest of the update family reaches the dispatcher (which does not know it), quietly.
    {.name = "app_update_", .prefix = true, .quiet = true, .no_backup = true},
    {.name = "rental_devices_import_preview", .quiet = true, .no_backup = true},
    {.name = "rule_run", .event = "rule_run"},
    {.name = "rule_save", .event = "rule_save"},
    {.name = "rule_remove", .event = "rule_remove"},
    {.name = "quick_save", .event = "quick_save"},
    {.name = "quick_remove", .event = "quick_remove"},
    {.name = "customer_save", .event = "customer_save"},
    {.name = "account_import", .event = "account_import"},
    {.name = "account_rename", .event = "account_rename"},
    {.name = "session_meta_save", .event = "session_meta_save"},
    {.name = "chat_settings_save", .event = "chat_settings_save"},
    {.name = "rental_save", .event = "rental_save"},
    {.name = "rental_device_save", .event = "rental_device_save"},
    {.name = "rental_settings_save", .event = "rental_settings_save"},
    {.name = "rental_devices_import", .event = "rental_devices_import"},
};

inline constexpr const char* kUnknownLocalAction = "未知本地操作";
inline constexpr const char* kDemoSendOnly = "真实消息请在官方聊天窗口发送";
inline constexpr const char* kDemoOnly = "仅用于本地演示";
inline constexpr const char* kImageInvalid = "图片无效";
inline constexpr const char* kDraftTooLong = "草稿过长";

// Every local action by its exact name; any other name fails with "未知本地操作".
base::Result<base::json> run_local_action(const State& state, std::string_view action, const base::json& payload);

// The workspace for the interface, read under one hold of the store lock in one read. All or
// nothing. The whole answer: the sixteen snapshot kinds of every shop in storage order, the
// unsettled sends under `unsettledSends`, the newest 100 audit entries under `logs`, the
// `revision` it was read at (store::revision_text) and under `rowids` each kind's rowids in the
// order of its list. With a payload {"since": REVISION} that the store can still tell the
// changes since (store::usable_revision), and while those are few enough, the changes answer
// instead: {"changes": true, "count": N, "records": {KIND: [[ROWID, BODY], ...]}, "removed":
// {KIND: [ROWID, ...]}, "revision", "logs", "unsettledSends"} (store::append_changes); patched
// into the snapshot held at REVISION, it gives the whole answer at the new revision, whose sixteen
// kinds hold N records together (store::count_records_of): a holder that finds another number
// after patching asks for the whole answer.
// The answer is a written value (base::written_json): each list is copied from the stored text of
// its records (store::append_record_list), so no record is built as a tree. With `account`, every
// list keeps only that shop's records (a detached window's answer: shops by `id`, the rest by
// `accountId`).
base::Result<base::json> snapshot(const State& state, std::optional<std::string_view> account,
                                  const base::json& payload = base::json::object());

// True when `url` is a Base64 data URL of a PNG, JPEG, GIF or WebP picture whose bytes are of
// the declared type.
bool is_chat_image_data_url(std::string_view url);

}  // namespace service
