#pragma once
// Detached chat windows: a conversation, or a whole shop's chat desk, in a window of its own that
// loads the embedded interface and is bound to one shop. Opening, returning to the main window,
// the window's own context and forgetting a destroyed window (its snapshot is narrowed to its shop
// by the dispatcher, which the router hands the window's context).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/windows.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/shell.hpp"

namespace service {
struct State;
}

namespace windows {

inline constexpr std::string_view kChatLabelPrefix = "chat-";

// The local dispatcher as a plain handler (action, payload); empty while it is not registered.
using LocalAction =
    std::function<base::Result<base::json>(std::string_view action, const base::json& payload)>;

// "chat-" and the lowercase MD5 of accountId "|" sessionId: one window per shop or conversation.
std::string chat_window_label(std::string_view account_id, std::string_view session_id);

// A detached window, centred, on the interface's page: 820 × 760 (at least 600 × 560) for a
// conversation, 1020 × 760 (at least 760 × 560) for a whole shop, narrowed to the screen's work
// area as the main window is.
platform::WindowSpec chat_window_spec(std::string label, std::string title, bool whole_shop);

// `window_open` {accountId, sessionId?, draft?}: focuses the pair's window when it is open
// ({ok, existing}); otherwise saves a non-blank draft through `local_action` ("draft_save"),
// registers the context and builds the window ({ok}). The entry is claimed before anything is
// built, so a second call for the same pair while the first is still opening answers
// {ok, existing} instead of taking the first window's entry away.
base::Result<base::json> open_chat_window(platform::Shell& shell,
                                          const std::shared_ptr<Windows>& windows,
                                          const service::State& state,
                                          const LocalAction& local_action,
                                          const base::json& payload);

// `window_return`: sends `chat-return` {accountId, sessionId} (in that order) to every window and
// brings the main window forward. The detached window stays open.
base::Result<base::json> return_to_main_window(platform::Shell& shell, const WindowContext& context);

// `window_context`: null for the main window, else {accountId, sessionId}.
base::json serialize_window_context(const std::optional<WindowContext>& context);

// The destroyed handler of a detached window: forgets its label.
std::function<void()> forget_closed_window(std::weak_ptr<Windows> windows, std::string label);

}  // namespace windows
