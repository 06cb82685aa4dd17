// The one-shot backup as a function, with its settings passed in: the database on disk, the
// keyring and a fake maker's backend.
#include <gtest/gtest.h>

#include <sstream>

#include "app/startup.hpp"
#include "base/clock.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"
#include "support/state.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::json;

constexpr std::int64_t kNow = 1'750'000'000'000;

class BackupOnce : public ::testing::Test {
 protected:
  BackupOnce() {
    // A database on disk whose product session (token in the keyring) belongs to u1.
    auto state = support::make_state({.database = path().string(), .keyring = keyring});
    product_auth::Session session{fake.issue_token("u1"), "u1", kNow + 86'400'000, json::object()};
    EXPECT_TRUE(product_auth::save_session(*state, session).ok());
    auto db = state->db->lock();
    EXPECT_TRUE(workspace::switch_owner(db->conn(), "u1", {}).ok());
    json shop{{"id", "live-1"}, {"mode", "live"}, {"name", "店"}};
    EXPECT_TRUE(store::put_record(db->conn(), "accounts", "live-1", "live-1", shop).ok());
  }
  std::filesystem::path path() const { return dir.path() / "assistant.sqlite3"; }

  struct Outcome {
    int code;
    std::string out, err;
  };
  Outcome run() {
    std::ostringstream out, err;
    int code = app::run_cloud_backup_once(path(), {.keyring = keyring, .maker = fake.config()}, out, err);
    return {code, out.str(), err.str()};
  }
  std::optional<std::string> owner() {
    auto state = support::make_state({.database = path().string()});
    auto db = state->db->lock();
    return workspace::load_owner(db->conn()).value();
  }

  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  support::TempDir dir;
  fakes::FakeMaker fake;
  std::shared_ptr<fakes::MemorySecretStore> keyring = std::make_shared<fakes::MemorySecretStore>();
};

TEST_F(BackupOnce, OneCycleAndItsResult) {
  Outcome r = run();
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\"conflicts\":0,\"downloaded\":0,\"uploaded\":1}\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(fake.sync_records("u1").count({"accounts", "live-1", "live-1"}));
  // No desktop identity on this client.
  auto me = fake.requests("GET /v1/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_FALSE(me[0].header("User-Agent").value_or("").starts_with("Mozilla/"));

  // A failed cycle: its text on standard error.
  fake.script("GET /v1/sync", fakes::Reply::json("{}", 500));
  r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "读取云端失败（500）\n");
}

TEST_F(BackupOnce, AnExpiredSessionSignsOutFirst) {
  clock.set(kNow + 86'400'000);
  Outcome r = run();
  EXPECT_EQ(r.out, "{\"skipped\":true}\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(owner(), "");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(BackupOnce, AnUnreachableKeyringChangesNothing) {
  keyring->set_mode(fakes::MemorySecretStore::Mode::unreachable);
  Outcome r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(owner(), "u1");
  EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
