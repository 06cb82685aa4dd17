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

// Cloud backup (maker/cloud/): the sync-conflict view and resolution and the manual backup.
inline constexpr action::Row kCloudRows[] = {
    {.name = "app_sync_resolve"},
    {.name = "app_sync_info", .no_backup = true},
    {.name = "cloud_backup", .no_backup = true},
};

}  // namespace app::pending
