// The product sign-in window in the real shell: built through the router from the fake backend's
// attempt, with the identity provider's tenant on a loopback name (its page never loads; nothing
// leaves the machine). The window is fixed in size, private and has no bridge; closing it by hand
// makes the next poll answer "cancelled".
#include <gtest/gtest.h>

#include "gui_support.hpp"

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"

using namespace std::chrono_literals;
using base::json;

namespace {

class GuiLoginWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& label : gui_shell().labels()) (void)gui_shell().destroy(label);
  }

  // The request runs on a worker, as the bridge runs it, while the main loop turns.
  base::Result<json> call(app::Application& application, std::string_view action,
                          json payload = json::object()) {
    return gui_test::from_worker([&, action, payload] {
      return app::request(application, app::Caller{"main", std::string(app::kIndexUrl)}, action, payload);
    });
  }
};

TEST_F(GuiLoginWindow, FixedPrivateBridgelessAndClosingItCancels) {
  shell::GtkShell& shell = gui_shell();
  fakes::FakeMaker fake("localhost");
  base::Runtime runtime(2, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  gui_test::StopBesideLoop stop(runtime);
  application.maker = fake.config();
  ASSERT_TRUE(app::setup(application).ok());
  ASSERT_TRUE(shell.build_window(app::main_window_spec()).ok());

  auto started = call(application, "app_auth_start");
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(shell.exists("product-login"));
  EXPECT_FALSE(shell.resizable("product-login"));
  EXPECT_TRUE(shell.ephemeral("product-login"));
  EXPECT_TRUE(shell.resizable("main"));
  EXPECT_FALSE(shell.ephemeral("main"));
  EXPECT_EQ(shell.title("product-login"), "微信扫码登录 · 栗舍");
  ASSERT_TRUE(shell.run_until([&] { return shell.inner_size("product-login") == std::make_pair(460, 650); }, gui_test::kStep))
      << shell.inner_size("product-login").first << "x" << shell.inner_size("product-login").second;
  // Whatever page it shows (here the page that says its connection was refused), no bridge
  // reaches it.
  shell.run_until([&] { return false; }, 500ms);
  auto probe = shell::call_function(shell,
      "product-login",
      "return [typeof window.__STALLHAND__, typeof (window.webkit && window.webkit.messageHandlers && "
      "window.webkit.messageHandlers.stallhand)];");
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_EQ(*probe, json({"undefined", "undefined"}));

  // The user closes it with the window's close button.
  ASSERT_TRUE(shell.close("product-login").ok());
  ASSERT_TRUE(shell.run_until([&] { return !shell.exists("product-login"); }, gui_test::kStep));
  EXPECT_EQ(call(application, "app_auth_poll").value(), json({{"connected", false}, {"cancelled", true}}));
  EXPECT_EQ(fake.requests("POST /v1/auth/status").size(), 0u);
}

}  // namespace
