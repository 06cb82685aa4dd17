// Detached chat windows over the recording shell and an in-memory store: opening or focusing,
// the draft rule, the concurrent open of one conversation, return, context and
// forgetting a destroyed window.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "app/chat_windows.hpp"
#include "app/policies.hpp"
#include "core/state.hpp"
#include "base/codec.hpp"
#include "fakes/shell.hpp"
#include "support/state.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

using base::json;
using namespace std::chrono_literals;

namespace {

class ChatWindows : public ::testing::Test {
 protected:
  ChatWindows() {
    auto guard = state.db->lock();
    auto& conn = guard->conn();
    EXPECT_TRUE(store::put_record(conn, "accounts", "A", "A", {{"id", "A"}, {"name", "租机小铺"}}).ok());
    EXPECT_TRUE(store::put_record(conn, "sessions", "A", "s1",
                                  {{"id", "s1"}, {"accountId", "A"}, {"buyer", "买家甲"}}).ok());
    EXPECT_TRUE(store::put_record(conn, "sessions", "A", "s2", {{"id", "s2"}, {"accountId", "A"}}).ok());
    local_action = [this](std::string_view action, const json& payload) -> base::Result<json> {
      std::lock_guard l(mu);
      drafts.push_back(std::string(action) + " " + payload.dump());
      if (!draft_error.empty()) return base::fail(draft_error);
      return json{{"ok", true}};
    };
  }

  base::Result<json> open(const json& payload, platform::Shell* on = nullptr) {
    return windows::open_chat_window(on ? *on : shell, map, state, local_action, payload);
  }

  fakes::Shell shell;
  std::shared_ptr<service::State> shared = support::make_state();
  service::State& state = *shared;
  std::shared_ptr<windows::Windows> map = std::make_shared<windows::Windows>();
  windows::LocalAction local_action;
  std::mutex mu;
  std::vector<std::string> drafts;
  std::string draft_error;
};

TEST_F(ChatWindows, LabelIsTheDigestOfShopAndConversation) {
  EXPECT_EQ(windows::chat_window_label("A", "s1"), "chat-" + base::md5_hex("A|s1"));
  EXPECT_EQ(windows::chat_window_label("A", ""), "chat-" + base::md5_hex("A|"));
  // RFC 1321's test value: the digest of "a" is 0cc175b9c0f1b6a831c399e269772661.
  EXPECT_EQ(windows::chat_window_label("", "").size(), 5u + 32u);
  EXPECT_EQ(base::md5_hex("a"), "0cc175b9c0f1b6a831c399e269772661");
}

TEST_F(ChatWindows, OpensAConversationWindow) {
  auto r = open({{"accountId", " A "}, {"sessionId", "s1"}, {"x", 10}, {"y", 20}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"ok", true}}));
  const std::string label = windows::chat_window_label("A", "s1");
  auto w = shell.window(label);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->window_spec.title, "买家甲 · 租机小铺");
  EXPECT_EQ(w->window_spec.url, "app://localhost/index.html");
  EXPECT_EQ(w->url, "app://localhost/index.html");
  EXPECT_EQ(std::make_pair(w->window_spec.width, w->window_spec.height), std::make_pair(820, 760));
  EXPECT_EQ(std::make_pair(w->window_spec.min_width, w->window_spec.min_height), std::make_pair(600, 560));
  EXPECT_TRUE(w->window_spec.center);
  EXPECT_FALSE(w->window_spec.private_data);
  EXPECT_TRUE(w->bridge);
  EXPECT_EQ(map->find(label), (windows::WindowContext{"A", "s1"}));
  EXPECT_EQ(shell.focused(), std::vector<std::string>{label});
  // It stays on the embedded interface and opens nothing.
  EXPECT_FALSE(shell.user_navigates(label, "https://www.goofish.com/"));
  EXPECT_FALSE(shell.page_requests_new_window(label, "app://localhost/index.html"));
  EXPECT_TRUE(drafts.empty());
}

TEST_F(ChatWindows, OpensAWholeShopWindow) {
  ASSERT_TRUE(open({{"accountId", "A"}}).ok());
  auto w = shell.window("chat-" + base::md5_hex("A|"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->window_spec.title, "租机小铺 · 独立工作台");
  EXPECT_EQ(std::make_pair(w->window_spec.width, w->window_spec.height), std::make_pair(1020, 760));
  EXPECT_EQ(std::make_pair(w->window_spec.min_width, w->window_spec.min_height), std::make_pair(760, 560));
  // A conversation without a buyer name keeps the separator.
  ASSERT_TRUE(open({{"accountId", "A"}, {"sessionId", "s2"}}).ok());
  EXPECT_EQ(shell.window(windows::chat_window_label("A", "s2"))->window_spec.title, " · 租机小铺");
}

TEST_F(ChatWindows, ASecondOpenFocusesTheFirstAndSavesNoDraft) {
  ASSERT_TRUE(open({{"accountId", "A"}, {"sessionId", "s1"}}).ok());
  auto again = open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", "你好"}});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, (json{{"existing", true}, {"ok", true}}));
  EXPECT_TRUE(drafts.empty());
  const std::string label = windows::chat_window_label("A", "s1");
  EXPECT_EQ(shell.focused(), (std::vector<std::string>{label, label}));
  EXPECT_EQ(shell.labels().size(), 1u);
}

TEST_F(ChatWindows, TheDraftRule) {
  // Blank: not saved. With spaces around: saved exactly as typed.
  ASSERT_TRUE(open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", " \u3000 "}}).ok());
  EXPECT_TRUE(drafts.empty());
  ASSERT_TRUE(open({{"accountId", "A"}, {"sessionId", "s2"}, {"draft", "  还在吗  "}}).ok());
  EXPECT_EQ(drafts, std::vector<std::string>{
                        R"(draft_save {"accountId":"A","sessionId":"s2","text":"  还在吗  "})"});
  // A whole-shop window has no conversation to keep a draft for.
  ASSERT_TRUE(open({{"accountId", "A"}, {"draft", "x"}}).ok());
  EXPECT_EQ(drafts.size(), 1u);
}

TEST_F(ChatWindows, AFailedDraftOpensNothing) {
  draft_error = "草稿保存失败";
  EXPECT_EQ(open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", "x"}}).error(), "草稿保存失败");
  local_action = nullptr;  // no local dispatcher in this build
  EXPECT_EQ(open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", "x"}}).error(), "未知本地操作");
  EXPECT_TRUE(shell.labels().empty());
  EXPECT_EQ(map->size(), 0u);
  // Once it works, the same pair opens normally: nothing of the failures stayed behind.
  local_action = [](std::string_view, const json&) -> base::Result<json> { return json{{"ok", true}}; };
  EXPECT_EQ(*open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", "x"}}), (json{{"ok", true}}));
}

TEST_F(ChatWindows, RefusesWhatIsNotStored) {
  EXPECT_EQ(open({{"accountId", "B"}}).error(), "记录不存在");
  EXPECT_EQ(open({{"accountId", "A"}, {"sessionId", "nope"}}).error(), "记录不存在");
  EXPECT_EQ(open({{"accountId", "   "}}).error(), "accountId 不能为空且不能超过 100 字节");
  EXPECT_EQ(open({{"accountId", std::string(101, 'a')}}).error(), "accountId 不能为空且不能超过 100 字节");
  EXPECT_TRUE(shell.labels().empty());
  EXPECT_EQ(map->size(), 0u);
}

TEST_F(ChatWindows, AFailedBuildLeavesNoEntry) {
  const std::string label = windows::chat_window_label("A", "s1");
  shell.fail("build " + label);
  EXPECT_EQ(open({{"accountId", "A"}, {"sessionId", "s1"}}).error(), "无法打开独立聊天窗口");
  EXPECT_FALSE(map->find(label));
}

TEST_F(ChatWindows, ADestroyedWindowIsForgotten) {
  ASSERT_TRUE(open({{"accountId", "A"}, {"sessionId", "s1"}}).ok());
  const std::string label = windows::chat_window_label("A", "s1");
  ASSERT_TRUE(map->find(label));
  ASSERT_TRUE(shell.destroy(label).ok());
  EXPECT_FALSE(map->find(label));
  // And opens anew afterwards.
  EXPECT_EQ(*open({{"accountId", "A"}, {"sessionId", "s1"}}), (json{{"ok", true}}));
  EXPECT_TRUE(map->find(label));
}

// A shell whose first window building waits until the test lets it go on.
class HeldShell : public fakes::Shell {
 public:
  base::Status build_window(platform::WindowSpec window_spec) override {
    {
      std::unique_lock l(m);
      if (!building) {
        building = true;
        cv.notify_all();
        cv.wait(l, [&] { return released; });
      }
    }
    return fakes::Shell::build_window(std::move(window_spec));
  }
  void wait_building() {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return building; }));
  }
  void release() {
    std::lock_guard l(m);
    released = true;
    cv.notify_all();
  }

  std::mutex m;
  std::condition_variable cv;
  bool building = false, released = false;
};

TEST_F(ChatWindows, TwoOpensOfOneConversationKeepTheFirstWindowsEntry) {
  HeldShell held;
  const std::string label = windows::chat_window_label("A", "s1");
  auto first = std::async(std::launch::async, [&] {
    return open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", "第一"}}, &held);
  });
  held.wait_building();
  // The first window is being built and is not there yet; the second call must not open
  // another nor take the first one's entry when its own attempt fails.
  auto second = open({{"accountId", "A"}, {"sessionId", "s1"}, {"draft", "第二"}}, &held);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, (json{{"existing", true}, {"ok", true}}));
  held.release();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(*first.get(), (json{{"ok", true}}));
  EXPECT_TRUE(held.exists(label));
  EXPECT_EQ(map->find(label), (windows::WindowContext{"A", "s1"}));
  EXPECT_EQ(drafts.size(), 1u);  // only the first call's draft
  ASSERT_TRUE(held.destroy(label).ok());
  EXPECT_EQ(map->size(), 0u);
}

TEST_F(ChatWindows, ReturnToTheMainWindow) {
  const windows::WindowContext context{"A", "s1"};
  EXPECT_EQ(windows::return_to_main_window(shell, context).error(), "主工作台已关闭，请重新打开客户端");

  platform::WindowSpec main;
  main.label = "main";
  main.url = "app://localhost/index.html";
  main.bridge = true;
  main.navigation_filter = windows::chat_window_navigation_filter;
  ASSERT_TRUE(shell.build_window(main).ok());
  ASSERT_TRUE(open({{"accountId", "A"}, {"sessionId", "s1"}}).ok());

  auto r = windows::return_to_main_window(shell, context);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (json{{"ok", true}}));
  auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "chat-return");
  EXPECT_EQ(events[0].payload, R"({"accountId":"A","sessionId":"s1"})");
  // Every window of ours hears it; only the main window's page acts on it.
  EXPECT_EQ(events[0].reached.size(), 2u);
  EXPECT_EQ(shell.focused().back(), "main");

  shell.fail("focus main");
  EXPECT_EQ(windows::return_to_main_window(shell, context).error(), "无法切换工作台");
  shell.fail("emit chat-return");
  EXPECT_EQ(windows::return_to_main_window(shell, context).error(), "无法返回工作台");
}

TEST(WindowContextJson, NullForTheMainWindow) {
  EXPECT_EQ(windows::serialize_window_context(std::nullopt), json(nullptr));
  EXPECT_EQ(windows::serialize_window_context(windows::WindowContext{"A", ""}),
            (json{{"accountId", "A"}, {"sessionId", ""}}));
}

}  // namespace
