// The update check, the banners and the forum as start-up installs them, through the router: the
// sign-in gate, the event recorded for a banner click, the opener and the forum arm.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/opener.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"

namespace {

namespace fs = std::filesystem;
using base::json;

class MakerServices : public ::testing::Test {
 protected:
  MakerServices() : shell(dir / "local.stallhand") {
    fs::create_directories(dir);
    application.maker = fake.config();
    application.opener = opener;
    EXPECT_TRUE(app::setup(application).ok());
    EXPECT_TRUE(shell.build_window(app::main_window_spec()).ok());
  }
  ~MakerServices() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void sign_in(const std::string& user) {
    service::State& state = *application.states.service;
    product_auth::Session session{fake.issue_token(user), user, base::now_ms() + 86'400'000, json::object()};
    ASSERT_TRUE(product_auth::save_session(state, session).ok());
    auto guard = state.db->lock();
    ASSERT_TRUE(workspace::switch_owner(guard->conn(), user, {}).ok());
  }
  base::Result<json> call(std::string_view action, const json& payload = json::object()) {
    return app::request(application, app::Caller{"main", std::string(app::kIndexUrl)}, action, payload);
  }
  std::vector<json> queued(const std::string& user) {
    std::vector<json> out;
    auto guard = application.states.service->db->lock();
    auto q = guard->conn().query_once("SELECT body FROM operation_outbox WHERE user_id=?1 ORDER BY rowid");
    if (!q.ok()) return out;
    q->bind(1, user);
    while (q->step().value_or(false)) out.push_back(json::parse(q->column_text(0)));
    return out;
  }

  fs::path dir = fs::temp_directory_path() / ("maker-services-" + base::uuid_v4());
  fakes::FakeMaker fake;
  fakes::Shell shell;
  std::shared_ptr<fakes::RecordingOpener> opener = std::make_shared<fakes::RecordingOpener>();
  base::Runtime runtime{2, 1};
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
};

TEST_F(MakerServices, UpdateCheckPassesTheGateAndBannersDoNot) {
  fake.set_manifest(json{{"version", "0.2.0"}, {"platforms", {{"linux-x86_64", json::object()}}}, {"notes", "新"}});
  base::Result<json> info = call("app_update_check");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ((*info)["available"], true);
  base::Result<json> banner = call("marketing_banner");
  ASSERT_FALSE(banner.ok());
  EXPECT_TRUE(banner.error().starts_with("AUTH_REQUIRED:")) << banner.error();
  EXPECT_TRUE(fake.requests("GET /v1/home/banner").empty());
}

TEST_F(MakerServices, BannerClickIsRecordedAndOpened) {
  sign_in("u1");
  fake.set_banners(json{{"banners", {{{"id", "spring"}, {"href", "https://shop.example/spring"}}}}});
  base::Result<json> opened = call("marketing_open", json{{"bannerId", "spring"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opener->opened(), std::vector<std::string>{"https://shop.example/spring"});
  std::vector<json> events = queued("u1");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["action"], "banner_click");
  EXPECT_EQ(events.back()["targetId"], "spring");
}

TEST_F(MakerServices, ForumServesWithTheProductSession) {
  sign_in("u1");
  base::Result<json> status = call("community_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["connected"], true);
  EXPECT_EQ((*status)["user"]["id"], "u1");
  ASSERT_TRUE(call("community_create", json{{"id", "p1"}, {"title", "t"}}).ok());
  EXPECT_EQ(fake.forum_post_count(), 1u);
}

}  // namespace
