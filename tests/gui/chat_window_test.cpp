// A detached chat window in the real shell: opened through the router from the main window's
// page, its close button answered by the page through `window_close`, and its return to the main
// window heard there as `chat-return`.
#include <gtest/gtest.h>

#include "gui_support.hpp"

#include "app/chat_windows.hpp"
#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "fakes/secret_store.hpp"
#include "shell/gtk.shell.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

using namespace std::chrono_literals;
using base::json;

namespace {

using gui_test::eval;

bool wait_for(const std::string& label, const std::string& expression, const json& value) {
  return gui_shell().run_until(
      [&] {
        auto r = shell::call_function(gui_shell(), label, "return " + expression + ";");
        return r.ok() && *r == value;
      },
      // The window loads the whole interface, which a busy machine takes a while to start.
      gui_test::kPageLoad);
}

// Until the window shows the interface with its bridge in place.
bool wait_loaded(const std::string& label) {
  return wait_for(label,
                  "document.readyState + ' ' + location.href + ' ' + typeof window.__STALLHAND__",
                  "complete app://localhost/index.html object");
}

class GuiChatWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    gui_shell().set_invoke_handler(nullptr);
    for (const auto& label : gui_shell().labels()) (void)gui_shell().destroy(label);
  }
};

TEST_F(GuiChatWindow, OpensClosesThroughWindowCloseAndReturnsToMain) {
  shell::GtkShell& shell = gui_shell();
  base::Runtime runtime(2, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  gui_test::StopBesideLoop stop(runtime);
  ASSERT_TRUE(app::setup(application).ok());
  // Signed in, with one shop and one conversation in the store.
  application.services.load_session = [] {
    product_auth::Session s;
    s.user_id = "u1";
    return base::Result<std::optional<product_auth::Session>>(std::optional(s));
  };
  {
    auto db = service::lock_database(*application.states.service);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(store::put_record(db->conn(), "accounts", "live-1", "live-1",
                                  {{"id", "live-1"}, {"name", "租机小铺"}, {"mode", "live"}}).ok());
    ASSERT_TRUE(store::put_record(db->conn(), "sessions", "live-1", "s1",
                                  {{"id", "s1"}, {"accountId", "live-1"}, {"buyer", "买家甲"}}).ok());
  }
  shell.set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    // The interface asks for the product sign-in state when it starts; answered as signed in,
    // since the router closes every chat window after a signed-out status.
    const json* action = inv.args.is_object() ? base::member(inv.args, "action") : nullptr;
    if (inv.command == "request" && action && *action == "app_auth_status") {
      reply(json{{"connected", true}, {"session", {{"expiresAt", 4102444800000}}},
                 {"user", {{"id", "u1"}, {"onboardingCompleted", true}, {"surveyCompleted", true}}}});
      return true;
    }
    return app::invoke_handler(application, std::move(inv), std::move(reply));
  });

  ASSERT_TRUE(shell.build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(wait_loaded("main"));
  eval("main", "window.returned = []; window.changed = [];"
               "await __STALLHAND__.listen('chat-return', (e) => window.returned.push(e.payload));"
               "await __STALLHAND__.listen('workspace-changed', (e) => window.changed.push(e.payload));");

  // Opened from the main window's page, as the chat desk does.
  EXPECT_EQ(eval("main", "return await __STALLHAND__.invoke('request', { action: 'window_open', "
                         "payload: { accountId: 'live-1', sessionId: 's1' } });"),
            json({{"ok", true}}));
  const std::string label = windows::chat_window_label("live-1", "s1");
  ASSERT_TRUE(shell.exists(label));
  EXPECT_EQ(shell.title(label), "买家甲 · 租机小铺");
  ASSERT_TRUE(wait_loaded(label));
  EXPECT_EQ(eval(label, "return await __STALLHAND__.invoke('request', "
                        "{ action: 'window_context', payload: {} });"),
            json({{"accountId", "live-1"}, {"sessionId", "s1"}}));

  // Back to the main window: the event reaches it with the window's context, in declared order.
  EXPECT_EQ(eval(label, "return await __STALLHAND__.invoke('request', "
                        "{ action: 'window_return', payload: {} });"),
            json({{"ok", true}}));
  ASSERT_TRUE(wait_for("main", "window.returned.length", 1));
  EXPECT_EQ(eval("main", "return JSON.stringify(window.returned[0]);"),
            R"({"accountId":"live-1","sessionId":"s1"})");

  // The close button: the page keeps the window and asks the core to close it.
  eval(label, "await __STALLHAND__.window.onCloseRequested((e) => { e.preventDefault();"
              "  __STALLHAND__.invoke('request', { action: 'window_close', payload: {} }); });");
  ASSERT_TRUE(shell.close(label).ok());
  ASSERT_TRUE(shell.run_until([&] { return !shell.exists(label); }, gui_test::kStep));
  ASSERT_TRUE(shell.run_until([&] { return application.states.windows->size() == 0; }, gui_test::kStep));
  // The main window heard that the closing window changed something.
  // (The main page's own requests announce themselves too; only the chat window's event counts.)
  const std::string from_chat = "window.changed.filter((e) => e.source === '" + label + "').length";
  ASSERT_TRUE(wait_for("main", from_chat, 1));

  // The interface in the main window follows the return with requests of its own (the chat desk
  // reloads and refreshes): none may reach this test's application once it is gone. The runtime
  // stops beside the loop when `stop` goes, before the application does.
  shell.set_invoke_handler(nullptr);
  for (const auto& window : shell.labels()) (void)shell.destroy(window);
}

}  // namespace
