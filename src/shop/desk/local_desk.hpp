#pragma once
// The chat desk's own small records that never reach the marketplace: quick replies, customer
// notes, per-conversation flags and the shop's chat settings. One synchronous write each.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace service {
struct State;
}

namespace desk {

inline constexpr const char* kUnknownDeskAction = "未知聊天操作";
inline constexpr const char* kNoteTooLong = "备注不能超过 4000 字";

// `quick_save`, `quick_remove`, `customer_save`, `session_meta_save`, `chat_settings_save`. The
// account is checked before the action name is looked at.
base::Result<base::json> run_local_desk_action(const service::State& state, std::string_view action,
                                               const base::json& payload);

// The first `count` Unicode characters of a valid UTF-8 text; never splits a character.
std::string first_chars(std::string_view text, std::size_t count);

}  // namespace desk
