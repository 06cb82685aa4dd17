#pragma once
// The local action dispatcher: every action that works on the local database only. It reads the
// whole workspace for the interface, keeps drafts, marks conversations read, writes the local
// messages of demo shops, adds, renames and removes shops, and hands the rule and chat-desk
// actions on. It never touches the network and never takes the operation lock.
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace service {

struct State;

inline constexpr const char* kUnknownLocalAction = "未知本地操作";
inline constexpr const char* kDemoSendOnly = "真实消息请在官方聊天窗口发送";
inline constexpr const char* kDemoOnly = "仅用于本地演示";
inline constexpr const char* kImageInvalid = "图片无效";
inline constexpr const char* kDraftTooLong = "草稿过长";

// Every local action by its exact name; any other name fails with "未知本地操作".
base::Result<base::json> run_local_action(const State& state, std::string_view action, const base::json& payload);

// The workspace for the interface: the sixteen snapshot kinds of every shop in storage order and
// the newest 100 audit entries under `logs`, read under one hold of the store lock. All or nothing.
base::Result<base::json> snapshot(const State& state);

// True when `url` is a Base64 data URL of a PNG, JPEG, GIF or WebP picture whose bytes are of
// the declared type.
bool is_chat_image_data_url(std::string_view url);

}  // namespace service
