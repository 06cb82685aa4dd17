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

}  // namespace app::pending
