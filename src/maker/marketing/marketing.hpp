#pragma once
// The home banners: the promotional banners the maker's backend publishes for the signed-in
// product user, opening a banner's link in the user's browser, and the operator's reading and
// saving of the banner configuration. Answers pass to the page unchanged; the only part read here
// is the link of the banner to open.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/action.hpp"
#include "maker/client/backend.hpp"
#include "maker/product_auth/session.hpp"

namespace platform {
class Opener;
}

namespace marketing {

// Every action beginning "marketing_". None stores anything a window shows (the banners live at
// the maker's backend), so none makes the windows reload.
inline constexpr action::Row kRows[] = {
    {.name = "marketing_", .prefix = true, .quiet = true},
    {.name = "marketing_banner", .quiet = true, .no_backup = true},
    {.name = "marketing_admin_get", .quiet = true, .no_backup = true},
    {.name = "marketing_open", .quiet = true, .no_backup = true, .event = "banner_click"},
    {.name = "marketing_admin_save", .quiet = true, .event = "banner_save"},
};

inline constexpr const char* kSignInFirst = "请先登录";
inline constexpr const char* kNoAnswer = "暂时无法连接运营服务";
inline constexpr const char* kConflict = "Banner 已被更新，请关闭后重新打开编辑";
inline constexpr const char* kForbidden = "此账号没有运营管理权限";
inline constexpr const char* kNotSaved = "运营配置未保存，请检查链接、图片和时间";
inline constexpr const char* kNotJson = "运营服务响应无效";
inline constexpr const char* kWithdrawn = "此活动已下架或已过期";
inline constexpr const char* kNoLink = "此活动已下架或没有链接";
inline constexpr const char* kBadLink = "活动链接无效";
inline constexpr const char* kCannotOpen = "无法打开活动链接";

using SessionLoader = std::function<base::Result<std::optional<product_auth::Session>>()>;

// The banner a `marketing_open` means in a banner answer: by `bannerId` when it is a text, else
// the first of the list or the single one. Its link in serialised form, or the failure text.
base::Result<std::string> banner_link(const base::json& answer, const base::json& payload);

// What the actions need, registered at start-up.
struct Marketing {
  const maker::Backend* backend = nullptr;  // outlives the module (held by product_auth::Auth)
  SessionLoader load_session;
  std::shared_ptr<platform::Opener> opener;
};

// `marketing::run_action`: loads the product session itself, then sends the action's request
// with its bearer token.
base::Result<base::json> run_action(const Marketing& marketing, std::string_view action,
                                    const base::json& payload);

}  // namespace marketing
