#pragma once
// Rows of the modules this build does not have yet. They are registered at start-up without a
// handler, so the sign-in gate, the quiet and no-backup exemptions and the operation events
// already apply to their actions, which answer "未知本地操作" (the executor's "未知操作") until
// the module exists.
//
// The issue that builds one of these modules moves its block into the module's own folder (as
// `<module>::kRows` in its header) and registers it at start-up with the module's handler
// instead of registering the block here; see HACKING.md, "Adding an action".
#include "core/action.hpp"

namespace app::pending {

// The update check (maker/updates/).
inline constexpr action::Row kUpdatesRows[] = {
    {.name = "app_update_open", .open = true, .quiet = true, .no_backup = true},
    {.name = "app_update_check", .open = true, .quiet = true, .no_backup = true},
};

// The home banners (maker/marketing/): every action beginning "marketing_".
inline constexpr action::Row kMarketingRows[] = {
    {.name = "marketing_", .prefix = true},
    {.name = "marketing_banner", .no_backup = true},
    {.name = "marketing_admin_get", .no_backup = true},
    {.name = "marketing_open", .no_backup = true, .event = "banner_click"},
    {.name = "marketing_admin_save", .event = "banner_save"},
};

// Cloud backup (maker/cloud/): the sync-conflict view and resolution and the manual backup.
inline constexpr action::Row kCloudRows[] = {
    {.name = "app_sync_resolve"},
    {.name = "app_sync_info", .no_backup = true},
    {.name = "cloud_backup", .no_backup = true},
};

// The live action executor (shop/executor/): every action beginning "sync_" and the live desk
// actions.
inline constexpr action::Row kExecutorRows[] = {
    {.name = "sync_", .prefix = true, .executor = true},
    {.name = "send_text", .executor = true, .event = "send_text"},
    {.name = "send_image", .executor = true, .event = "send_image"},
    {.name = "upload_image", .executor = true, .event = "upload_image"},
    {.name = "clear_unread", .executor = true, .event = "clear_unread"},
    {.name = "query_order", .executor = true, .event = "query_order"},
    {.name = "polish", .executor = true, .event = "polish"},
    {.name = "remind", .executor = true, .event = "remind"},
    {.name = "delay", .executor = true, .event = "delay"},
    {.name = "sync_items", .executor = true, .event = "sync_items"},
    {.name = "sync_staff", .executor = true, .event = "sync_staff"},
    {.name = "sync_orders", .executor = true, .event = "sync_orders"},
    {.name = "sync_profile", .executor = true, .event = "sync_profile"},
    {.name = "sync_sessions", .executor = true, .event = "sync_sessions"},
    {.name = "sync_messages", .executor = true, .event = "sync_messages"},
    {.name = "sync_customer", .executor = true, .event = "sync_customer"},
    {.name = "sync_chat_orders", .executor = true, .event = "sync_chat_orders"},
    {.name = "sync_sessions_more", .executor = true, .event = "sync_sessions_more"},
    {.name = "sync_messages_more", .executor = true, .event = "sync_messages_more"},
};

// The local action dispatcher (shop/dispatcher/): every action no other row names, through the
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

}  // namespace app::pending
