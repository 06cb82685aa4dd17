// The start-up steps that need the keyring, run the way start-up and the one-shot backup run them.
#include <gtest/gtest.h>

#include "app/secrets.hpp"
#include "core/state.hpp"
#include "base/clock.hpp"
#include "fakes/secret_store.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/records.hpp"

namespace {

using fakes::MemorySecretStore;

// Fixed clock time in milliseconds; the session row below expires 1000 ms after it, so the restore
// sees a session that is still running.
constexpr std::int64_t kNow = 1'700'000'000'000;
const std::string kToken = "ls_" + std::string(43, 'A');
// An unsealed jar as an earlier run left it; a successful restore rewrites its row with the
// "sealed:v1:" prefix.
constexpr const char* kPlainJar = R"({"cookie2":"plain-value","unb":"3300"})";

struct StartupTest : ::testing::Test {
  StartupTest() {
    auto conn = store::open_database(":memory:");
    if (!conn.ok()) throw std::runtime_error(conn.error());
    db = std::make_shared<store::Database>(std::move(conn).value());
    state.db = db;
    // What an earlier run left: user u1 signed in, one shop's jar stored as plain JSON.
    auto g = db->lock();
    auto& c = g->conn();
    EXPECT_TRUE(workspace::switch_owner(c, "u1", {}).ok());
    EXPECT_TRUE(store::write_credential_row(c, "live-3300", kPlainJar).ok());
    EXPECT_TRUE(c.exec("INSERT INTO product_session VALUES(1,'','u1'," + std::to_string(kNow + 1000) + ")").ok());
    keyring->put("product-session", kToken);
  }
  std::string owner() {
    auto g = db->lock();
    return workspace::load_owner(g->conn()).value().value_or("<none>");
  }
  // Uses the vault and session tokens that attach_secrets puts into the state, so each test
  // attaches before calling it.
  base::Status restore() {
    return service::restore_secrets_at_startup(*state.db, *state.vault, *state.session_tokens, {});
  }
  std::string jar_row() {
    auto g = db->lock();
    // at(0) holds because the fixture writes exactly one credential row.
    return store::read_credential_rows(g->conn()).value().at(0).stored;
  }

  // Members are set up before the constructor body runs, so the fixed clock is already in force
  // when the session row is written.
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
  std::shared_ptr<store::Database> db;
  service::State state;
};

TEST_F(StartupTest, SealsJarsAndRestoresTheSession) {
  service::attach_secrets(state, keyring);
  ASSERT_TRUE(restore().ok());
  EXPECT_TRUE(jar_row().starts_with("sealed:v1:"));
  EXPECT_EQ(owner(), "u1");
  auto session = product_auth::load_session(state);
  ASSERT_TRUE(session.ok() && *session);
  EXPECT_EQ((*session)->token, kToken);
  auto g = db->lock();
  // Reading back through the vault shows that the sealed row opens to the original cookie values.
  auto jar = store::load_credentials(g->conn(), state.vault.get(), "live-3300");
  ASSERT_TRUE(jar.ok() && *jar);
  EXPECT_EQ((**jar).at("cookie2"), "plain-value");
}

TEST_F(StartupTest, KeyringThatCannotBeUsedStopsStartupAndChangesNothing) {
  // Each pass ends by making the keyring available again, so both modes start from the same state.
  for (auto mode : {MemorySecretStore::Mode::locked, MemorySecretStore::Mode::unreachable}) {
    service::attach_secrets(state, keyring);
    keyring->set_mode(mode);
    auto out = restore();
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(base::is_keyring(out.kind())) << out.error();
    // Owner, plain jar row and the single session row all still match what the fixture wrote, so
    // the failed restore left nothing half done.
    EXPECT_EQ(owner(), "u1");
    EXPECT_EQ(jar_row(), kPlainJar);
    auto g = db->lock();
    auto rows = g->conn().query_once("SELECT count(*) FROM product_session");
    ASSERT_TRUE(rows.ok() && rows->step().value_or(false));
    EXPECT_EQ(rows->column_int64(0), 1);
    keyring->set_mode(MemorySecretStore::Mode::available);
  }
}

}  // namespace
