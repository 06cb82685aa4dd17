// The road of one product sign-in through the router, with the handlers start-up installs, the
// fake maker's backend, the recording shell, an in-memory keyring and a fixed clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <filesystem>

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "store/database.hpp"

namespace {

namespace fs = std::filesystem;
using base::json;

constexpr std::int64_t kNow = 1'700'000'000'000;

class Road : public ::testing::Test {
 protected:
  Road() : shell(dir / "local.stallhand") {
    fs::create_directories(dir);
    application.maker = fake.config();
    EXPECT_TRUE(app::setup(application).ok());
    platform::WindowSpec main = app::main_window_spec();
    EXPECT_TRUE(shell.build_window(main).ok());
  }
  ~Road() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  base::Result<json> call(std::string_view action, const json& payload = json::object()) {
    return app::request(application, app::Caller{"main", std::string(app::kIndexUrl)}, action, payload);
  }
  json ok(std::string_view action, const json& payload = json::object()) {
    auto r = call(action, payload);
    EXPECT_TRUE(r.ok()) << action << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }
  // The queued events (action names) of a user.
  std::vector<std::string> queued(const std::string& user) {
    std::vector<std::string> out;
    auto guard = application.states.service->db->lock();
    (void)guard->conn().exec(
        "CREATE TABLE IF NOT EXISTS operation_outbox(user_id TEXT NOT NULL,id TEXT NOT NULL,body TEXT "
        "NOT NULL,PRIMARY KEY(user_id,id))");
    auto q = guard->conn().query_once("SELECT body FROM operation_outbox WHERE user_id=?1 ORDER BY rowid");
    q->bind(1, user);
    while (q->step().value_or(false)) out.push_back(json::parse(q->column_text(0))["action"]);
    return out;
  }
  // Every event of a user, sent by a backup cycle or still queued, in name order: the cycles that
  // sign-in nudges run beside the test, so what is sent by a given moment is not fixed.
  std::vector<std::string> recorded(const std::string& user) {
    // The queue first: an event that leaves it meanwhile has reached the fake by then. One caught
    // on its way up counts once.
    std::map<std::string, std::string> by_id;
    {
      auto guard = application.states.service->db->lock();
      auto q = guard->conn().query_once("SELECT body FROM operation_outbox WHERE user_id=?1");
      q->bind(1, user);
      while (q->step().value_or(false)) {
        json e = json::parse(q->column_text(0));
        by_id[e["id"]] = e["action"];
      }
    }
    for (const auto& e : fake.events()) by_id[e["id"]] = e["action"];
    std::vector<std::string> out;
    for (auto& [id, name] : by_id) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::size_t returned_events() {
    std::size_t n = 0;
    for (const auto& e : shell.events()) n += e.name == "product-login-returned" ? 1 : 0;
    return n;
  }

  fs::path dir = fs::temp_directory_path() / ("road-" + base::uuid_v4());
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  fakes::Shell shell;
  base::Runtime runtime{2, 1};
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
};

TEST_F(Road, FromTheGateThroughTheQrScanToSignOut) {
  // The workspace is locked.
  auto gated = call("app_event", json{{"name", "page_home"}});
  ASSERT_FALSE(gated.ok());
  EXPECT_EQ(gated.error(), "AUTH_REQUIRED: 请先登录栗舍账号");
  EXPECT_EQ(ok("app_auth_status"), json({{"connected", false}}));

  // The sign-in screen asks for an attempt: the window opens on the provider's page.
  json started = ok("app_auth_start");
  EXPECT_EQ(started["pending"], true);
  ASSERT_TRUE(shell.exists("product-login"));
  EXPECT_FALSE(shell.window("product-login")->bridge);
  EXPECT_EQ(ok("app_auth_poll"), json({{"connected", false}, {"pending", true}}));
  // The sign-in window itself is never answered.
  auto from_login = app::request(application, app::Caller{"product-login", std::string(app::kIndexUrl)},
                                 "app_auth_status", json::object());
  ASSERT_FALSE(from_login.ok());
  EXPECT_EQ(from_login.error(), "登录窗口不能访问工作台数据");

  // The user scans; the provider sends the window to the backend's callback page.
  fake.approve("seller-7", json{{"onboardingCompleted", true}, {"displayName", "小栗"}});
  const std::string callback = "https://127.0.0.1/v1/auth/callback?code=abc&state=x";
  ASSERT_TRUE(shell.user_navigates("product-login", callback));
  EXPECT_FALSE(shell.window("product-login")->visible);
  EXPECT_EQ(shell.focused().back(), "main");
  EXPECT_EQ(returned_events(), 0u);
  ASSERT_TRUE(shell.page_finishes_loading("product-login"));
  ASSERT_EQ(returned_events(), 1u);

  // The interface polls at once, within the second since the last poll.
  clock.advance(300);
  json in = ok("app_auth_poll", json{{"callback", true}});
  EXPECT_EQ(in["connected"], true);
  EXPECT_EQ(in["user"]["id"], "seller-7");
  EXPECT_FALSE(shell.exists("product-login"));

  // The gate is open, and the sign-in was recorded once.
  EXPECT_EQ(ok("app_event", json{{"name", "page_home"}}), json({{"ok", true}}));
  EXPECT_EQ(ok("app_auth_poll")["connected"], true);
  (void)queued("seller-7");
  EXPECT_EQ(recorded("seller-7"), (std::vector<std::string>{"app_login", "page_home"}));

  // Profile and survey are recorded as the user's operations.
  EXPECT_EQ(ok("app_auth_profile", json{{"displayName", " 小栗 "}})["user"]["displayName"], "小栗");

  // Sign-out closes every window but main; the workspace locks again.
  platform::WindowSpec other;
  other.label = "official-shop-1";
  other.url = "about:blank";
  other.navigation_filter = [](std::string_view) { return true; };
  ASSERT_TRUE(shell.build_window(other).ok());
  EXPECT_EQ(ok("app_auth_logout"), json({{"connected", false}}));
  EXPECT_EQ(shell.labels(), std::vector<std::string>{"main"});
  auto after = call("app_event", json{{"name", "page_home"}});
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "AUTH_REQUIRED: 请先登录栗舍账号");
  // The backup cycles (the one before sign-out among them) sent what was queued by then; every
  // event was either sent once or is still queued.
  EXPECT_EQ(recorded("seller-7"), (std::vector<std::string>{"app_login", "app_logout", "page_home", "profile_save"}));
  EXPECT_EQ(queued("seller-7").back(), "app_logout");
  EXPECT_EQ(fake.requests("POST /v1/auth/logout").size(), 1u);
}

TEST_F(Road, AStatusThatFindsNoSessionKeepsASignInInProgress) {
  ok("app_auth_start");
  platform::WindowSpec chat = app::main_window_spec();
  chat.label = "chat-x";
  ASSERT_TRUE(shell.build_window(chat).ok());
  EXPECT_EQ(ok("app_auth_status"), json({{"connected", false}}));
  EXPECT_TRUE(shell.exists("product-login"));
  EXPECT_FALSE(shell.exists("chat-x"));
}

}  // namespace
