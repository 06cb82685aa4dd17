/*
 * Opens and manages detached chat windows. open_chat_window validates the payload and reads the
 * account, plus the buyer's name for a conversation. It then claims a label in the shared Windows
 * map before saving a draft and building the window, and each failure after the claim removes it
 * again. Later, the destroyed handler from forget_closed_window removes the label.
 * return_to_main_window hands the conversation back through a chat-return event.
 */
#include "app/chat_windows.hpp"

#include "app/config.hpp"
#include "app/policies.hpp"
#include "core/state.hpp"
#include "base/codec.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

namespace windows {
namespace {

constexpr const char* kOpenFailed = "无法打开独立聊天窗口";

base::json ok_object(bool existing) {
  base::json out = {{"ok", true}};
  if (existing) out["existing"] = true;
  return out;
}

// Brings an open window forward; failures change nothing for the caller.
base::json show_existing(platform::Shell& shell, const std::string& label) {
  (void)shell.unminimize(label);
  (void)shell.focus(label);
  return ok_object(true);
}

}  // namespace

std::string chat_window_label(std::string_view account_id, std::string_view session_id) {
  std::string key;
  key.reserve(account_id.size() + 1 + session_id.size());
  // The '|' keeps the two ids apart in the hashed key. An empty session id gives the shop-wide key
  // "accountId|", so one label stands for the whole shop.
  key.append(account_id).append("|").append(session_id);
  return std::string(kChatLabelPrefix) + base::md5_hex(key);
}

platform::WindowSpec chat_window_spec(std::string label, std::string title, bool whole_shop) {
  platform::WindowSpec window_spec;
  window_spec.label = std::move(label);
  window_spec.url = std::string(app::kIndexUrl);
  window_spec.title = std::move(title);
  window_spec.width = whole_shop ? 1020 : 820;
  window_spec.height = 760;
  window_spec.min_width = whole_shop ? 760 : 600;
  window_spec.min_height = 560;
  window_spec.fit_work_area = true;
  window_spec.center = true;
  window_spec.bridge = true;
  window_spec.navigation_filter = chat_window_navigation_filter;
  window_spec.new_window_handler = deny_new_window;
  return window_spec;
}

base::Result<base::json> open_chat_window(platform::Shell& shell,
                                          const std::shared_ptr<Windows>& windows,
                                          const service::State& state,
                                          const LocalAction& local_action,
                                          const base::json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(base::json account, service::load_account(state, account_id));
  const std::string session_id(base::json_text(payload, "sessionId"));

  std::string buyer;
  if (!session_id.empty()) {
    // The database guard lives only inside this block, so the lock is released before any window
    // work. A session record that cannot be read fails the call here.
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
    BASE_ASSIGN_OR_RETURN(base::json session,
                          store::get_record(db.conn(), "sessions", account_id, session_id));
    buyer = std::string(base::json_text(session, "buyer"));
  }

  const std::string label = chat_window_label(account_id, session_id);
  if (shell.exists(label)) return show_existing(shell, label);
  // This is checked only after the exists test, so an open window is still brought forward even
  // without a Windows map.
  if (!windows) return base::fail("窗口状态不可用");
  // Claim the label before anything else: whoever claims it first opens the window, a call that
  // finds it claimed treats the window as open (and saves no draft, like for an open window).
  if (!windows->insert_new(label, WindowContext{account_id, session_id})) {
    return show_existing(shell, label);
  }

  const std::string draft(base::json_text(payload, "draft"));
  // A draft is saved only for a conversation with non-blank text. If no local dispatcher is
  // registered, the save fails with the unknown-action error.
  if (!session_id.empty() && !base::trim(draft).empty()) {
    base::Result<base::json> saved = local_action
        ? local_action("draft_save",
                       {{"accountId", account_id}, {"sessionId", session_id}, {"text", draft}})
        : base::Result<base::json>(base::fail(action::kUnknownLocal));
    if (!saved.ok()) {
      // Releasing the claim lets a later call try again instead of finding a label that has no
      // window behind it.
      windows->remove(label);
      return saved.take_error();
    }
  }

  const std::string name(base::json_text(account, "name"));
  // With buyer "B" and shop name "S", the title is "B · S" for a conversation and "S · 独立工作台" for
  // the whole shop.
  const std::string title = session_id.empty() ? name + " · 独立工作台" : buyer + " · " + name;
  platform::WindowSpec window_spec = chat_window_spec(label, title, session_id.empty());
  // Given with the window rather than after it, so no destruction can slip in unheard.
  window_spec.on_destroyed = forget_closed_window(windows, label);
  if (auto built = shell.build_window(std::move(window_spec)); !built.ok()) {
    windows->remove(label);
    base::log::warn("chat window", "building it failed: " + built.error());
    return base::fail(kOpenFailed);
  }
  (void)shell.focus(label);
  return ok_object(false);
}

base::Result<base::json> return_to_main_window(platform::Shell& shell,
                                               const WindowContext& context) {
  const std::string main_label(app::kMainLabel);
  if (!shell.exists(main_label)) return base::fail("主工作台已关闭，请重新打开客户端");
  // ordered_json keeps accountId ahead of sessionId in the emitted event.
  base::ordered_json event;
  event["accountId"] = context.accountId;
  event["sessionId"] = context.sessionId;
  if (auto emitted = shell.emit("chat-return", event); !emitted.ok()) {
    base::log::warn("chat window", "chat-return not delivered: " + emitted.error());
    return base::fail("无法返回工作台");
  }
  (void)shell.unminimize(main_label);
  // A failed focus fails the call even though the event has already been sent.
  if (auto focused = shell.focus(main_label); !focused.ok()) {
    base::log::warn("chat window", "the main window was not focused: " + focused.error());
    return base::fail("无法切换工作台");
  }
  return ok_object(false);
}

base::json serialize_window_context(const std::optional<WindowContext>& context) {
  if (!context) return nullptr;
  return {{"accountId", context->accountId}, {"sessionId", context->sessionId}};
}

std::function<void()> forget_closed_window(std::weak_ptr<Windows> windows, std::string label) {
  // Holding the map weakly keeps this closure from keeping the Windows map alive. Once the map is
  // gone, the handler does nothing.
  return [windows = std::move(windows), label = std::move(label)] {
    if (auto map = windows.lock()) map->remove(label);
  };
}

}  // namespace windows
