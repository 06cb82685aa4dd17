// The product session store: token forms, the rows and the keyring item, the usable-session
// checks, sign-out and the start-up restore (including a keyring that cannot be used).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "fakes/secret_store.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

namespace {

using base::json;
using fakes::MemorySecretStore;
using product_auth::Session;
using namespace std::chrono_literals;

// Milliseconds for the fixed clock. kNow + kDay is 1700086400000, as checked in StatusJson.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = base::kDayMs;
// 43 characters from letters, digits, "-" and "_", so kToken is the 3-byte "ls_" marker plus this
// tail, 46 bytes in all.
const std::string kTail43 = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
const std::string kToken = "ls_" + kTail43;

// Fixture with an in-memory database and a State holding the database, the fake keyring, and a
// SessionTokens cache over that same keyring. A hook on every keyring call checks that the
// database lock is free at that moment.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    // The constructor cannot use ASSERT, so a failed open throws instead.
    auto conn = store::open_database(":memory:");
    if (!conn.ok()) throw std::runtime_error(conn.error());
    db = std::make_shared<store::Database>(std::move(conn).value());
    state.db = db;
    state.secrets = keyring;
    state.session_tokens = tokens;
    // Every keyring call must happen with the database lock free.
    keyring->on_call([this](const std::string& op, const std::string&) {
      // The probe takes the lock on another thread. It captures the shared_ptr by value, so the
      // database outlives the probe. The guard is released as soon as ok() is read.
      auto probe = std::async(std::launch::async, [db = db] { return db->lock().ok(); });
      // If the lock cannot be taken within 500 ms, the caller of the keyring is taken to be
      // holding it, and the operation name is recorded.
      if (probe.wait_for(500ms) != std::future_status::ready) {
        std::lock_guard lock(mu);
        violations.push_back(op);
      }
      // Kept even when already finished, so the destructor can wait on every probe before the
      // fixture's members go away.
      std::lock_guard lock(mu);
      probes.push_back(std::move(probe));
    });
  }
  ~SessionTest() override {
    for (auto& p : probes) p.wait();
  }
  // Reports the first offending keyring operation after each test.
  void TearDown() override {
    std::lock_guard lock(mu);
    EXPECT_TRUE(violations.empty()) << "keyring called under the database lock: " << violations.front();
  }

  // Runs a statement under the lock and fails the test if either the lock or the statement fails.
  void exec(const std::string& sql) {
    auto guard = db->lock();
    ASSERT_TRUE(guard.ok());
    auto s = guard->conn().exec(sql);
    ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
  }
  // Returns the first column of the first row. It expects exactly such a row, as COUNT queries
  // give.
  std::int64_t count(const std::string& sql) {
    auto guard = db->lock();
    auto q = guard->conn().query_once(sql);
    EXPECT_TRUE(q.ok());
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_int64(0);
  }
  std::string text(const std::string& sql) {
    auto guard = db->lock();
    auto q = guard->conn().query_once(sql);
    EXPECT_TRUE(q.ok());
    if (!q->step().value_or(false)) return "<none>";
    return std::string(q->column_text(0));
  }
  // A fresh database gives nullopt (no owner row); after sign-out the owner is "".
  std::optional<std::string> owner() {
    auto guard = db->lock();
    auto o = workspace::load_owner(guard->conn());
    EXPECT_TRUE(o.ok());
    return *o;
  }
  // Switches the workspace owner with an empty seed callback.
  void set_owner(const std::string& user) {
    auto guard = db->lock();
    ASSERT_TRUE(workspace::switch_owner(guard->conn(), user, {}).ok());
  }
  // Stores one record under "accounts". Sign-out and startup clearing are checked by counting the
  // records table.
  void put_account(const std::string& id) {
    auto guard = db->lock();
    ASSERT_TRUE(store::put_record(guard->conn(), "accounts", id, id, json{{"id", id}, {"accountId", id}}).ok());
  }
  // A session row as an earlier run left it: token column as given, item as given.
  void stored_row(const std::string& row_token, const std::string& user, std::int64_t expires,
                  const std::string& profile = R"({"displayName":"店主"})") {
    // Row id 1 with OR REPLACE, so at most one session row exists and each call overwrites it.
    exec("INSERT OR REPLACE INTO product_session VALUES(1,'" + row_token + "','" + user + "'," +
         std::to_string(expires) + ")");
    exec("INSERT OR REPLACE INTO product_profile VALUES('" + user + "','" + profile + "')");
  }
  // The profile carries its own "id", so tests can check that status_json puts the session's user
  // id in its place.
  Session session(const std::string& user, std::int64_t expires) {
    return Session{kToken, user, expires, json{{"displayName", "店主"}, {"id", "stale"}}};
  }

  // The clock is declared before `scoped`, so it exists when installed and outlives the
  // installation.
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
  // The cache and the tests share one keyring object, so peek, put and mode changes affect what
  // the cache reads.
  std::shared_ptr<product_auth::SessionTokens> tokens = std::make_shared<product_auth::SessionTokens>(keyring);
  std::shared_ptr<store::Database> db;
  service::State state;
  std::mutex mu;
  std::vector<std::string> violations;
  std::vector<std::future<bool>> probes;
};

// ---- forms ------------------------------------------------------------------------------------

TEST(SessionForms, SessionToken) {
  // The valid form is the lowercase marker "ls_" followed by exactly 43 bytes from letters,
  // digits, "-" and "_". Length counts bytes, so a two-byte character at the end gives 46 bytes
  // but still fails.
  struct Case {
    std::string token;
    bool valid;
  } cases[] = {
      {kToken, true},
      {"ls_" + kTail43.substr(1), false},                  // 45 bytes
      {"ls_" + kTail43 + "a", false},                      // 47 bytes
      {"ab_" + kTail43, false},                            // another marker
      {"LS_" + kTail43, false},                            // marker not lowercase
      {"lsx" + kTail43, false},                            // no "_" after the marker
      {"ls_" + kTail43.substr(0, 42) + ".", false},        // "." in the tail
      {"ls_" + kTail43.substr(0, 42) + "=", false},        // "=" in the tail
      {"ls_" + std::string(43, '-'), true},
      {"ls_" + kTail43.substr(0, 41) + "\xc3\xa9", false},  // a two-byte character making 46 bytes
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(product_auth::is_valid_token(c.token), c.valid) << c.token;
  // The second argument replaces the default marker.
  EXPECT_TRUE(product_auth::is_valid_token("ab_" + kTail43, "ab"));
}

// Attempt tokens are the bare 43-character tail, with no marker; 42 or 44 characters, or a "+",
// are refused.
TEST(SessionForms, AttemptToken) {
  EXPECT_TRUE(product_auth::is_valid_attempt_token(std::string(43, '-')));
  EXPECT_TRUE(product_auth::is_valid_attempt_token(std::string(21, '-') + std::string(22, '_')));
  EXPECT_TRUE(product_auth::is_valid_attempt_token(kTail43));
  EXPECT_FALSE(product_auth::is_valid_attempt_token(kTail43.substr(1)));
  EXPECT_FALSE(product_auth::is_valid_attempt_token(kTail43 + "a"));
  EXPECT_FALSE(product_auth::is_valid_attempt_token(kTail43.substr(1) + "+"));
}

// An expiry must be strictly after now and at most 60 days ahead. For example, kNow + 60 days is
// accepted and one millisecond more is refused. A missing expiry is refused.
TEST(SessionForms, ExpiryAndRenewal) {
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  EXPECT_FALSE(product_auth::is_valid_expiry(std::nullopt));
  EXPECT_FALSE(product_auth::is_valid_expiry(kNow));
  EXPECT_TRUE(product_auth::is_valid_expiry(kNow + 1));
  EXPECT_TRUE(product_auth::is_valid_expiry(kNow + 60 * kDay));
  EXPECT_FALSE(product_auth::is_valid_expiry(kNow + 60 * kDay + 1));
  EXPECT_FALSE(product_auth::is_valid_expiry(INT64_MIN));
  EXPECT_TRUE(product_auth::is_valid_expiry(kNow + 1));

  // Renewal is needed once the expiry has been reached (kNow itself counts) or the token is not of
  // the valid form. No session means nothing to renew.
  EXPECT_FALSE(product_auth::session_needs_renewal(std::nullopt));
  EXPECT_TRUE(product_auth::session_needs_renewal(Session{kToken, "u1", kNow, {}}));
  EXPECT_FALSE(product_auth::session_needs_renewal(Session{kToken, "u1", kNow + 1, {}}));
  EXPECT_TRUE(product_auth::session_needs_renewal(Session{"ls_short", "u1", kNow + kDay, {}}));
}

// status_json gives connected:true, the expiry, and the profile as "user" with "id" overwritten by
// user_id. A non-object profile leaves just the id. profile_to_json gives nothing for no session
// and otherwise the same JSON.
TEST(SessionForms, StatusJson) {
  Session s{kToken, "u1", kNow + kDay, json{{"displayName", "店主"}, {"id", "other"}}};
  auto text = base::dump(product_auth::status_json(s));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({"connected":true,"session":{"expiresAt":1700086400000},"user":{"displayName":"店主","id":"u1"}})");
  s.profile = json::array({1, 2});
  EXPECT_EQ(product_auth::status_json(s)["user"], (json{{"id", "u1"}}));
  EXPECT_FALSE(product_auth::profile_to_json(std::nullopt));
  EXPECT_EQ(*product_auth::profile_to_json(s), product_auth::status_json(s));
}

// ---- save, read, load -----------------------------------------------------------------------

TEST_F(SessionTest, SaveKeepsTheTokenOnlyInTheKeyring) {
  set_owner("u1");
  ASSERT_TRUE(product_auth::save_session(state, session("u1", kNow + kDay)).ok());
  EXPECT_EQ(text("SELECT token FROM product_session"), "");
  EXPECT_EQ(text("SELECT user_id||'|'||expires_at FROM product_session"), "u1|" + std::to_string(kNow + kDay));
  EXPECT_EQ(text("SELECT body FROM product_profile WHERE user_id='u1'"), R"({"displayName":"店主","id":"stale"})");
  EXPECT_EQ(keyring->peek("product-session"), kToken);

  auto loaded = product_auth::load_session(state);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->token, kToken);
  EXPECT_EQ((*loaded)->user_id, "u1");
  EXPECT_EQ((*loaded)->profile["displayName"], "店主");

  // Reads come from memory: the keyring is not asked again.
  keyring->clear_calls();
  keyring->set_mode(MemorySecretStore::Mode::unreachable);
  EXPECT_TRUE(product_auth::load_session(state).ok());
  EXPECT_TRUE(keyring->calls().empty());
}

// Gives no session when the expiry is not after now, when the owner is signed out, or when the
// owner differs from the row's user, compared case-sensitively. In each case the row is kept, not
// deleted.
TEST_F(SessionTest, LoadGivesNoneUnlessUsableAndOwned) {
  set_owner("u1");
  ASSERT_TRUE(product_auth::save_session(state, session("u1", kNow + kDay)).ok());
  struct Case {
    const char* what;
    std::int64_t expires;
    std::string user;
    std::optional<std::string> owner;
    bool usable;
  } cases[] = {
      {"valid", kNow + 1, "u1", "u1", true},
      {"expires now", kNow, "u1", "u1", false},
      {"expired", kNow - 1, "u1", "u1", false},
      {"owner differs", kNow + kDay, "u1", "u2", false},
      {"owner signed out", kNow + kDay, "u1", "", false},
      {"owner differs by case", kNow + kDay, "u1", "U1", false},
  };
  for (const auto& c : cases) {
    // Every case sets an owner, so the dereference always finds a value.
    set_owner(*c.owner);
    exec("UPDATE product_session SET user_id='" + c.user + "',expires_at=" + std::to_string(c.expires));
    auto loaded = product_auth::load_session(state);
    ASSERT_TRUE(loaded.ok()) << c.what;
    EXPECT_EQ(loaded->has_value(), c.usable) << c.what;
    // The row stays whatever the answer.
    EXPECT_EQ(count("SELECT count(*) FROM product_session"), 1) << c.what;
  }
}

// Both a fresh database and a row without any owner row give no session rather than an error.
TEST_F(SessionTest, LoadWithoutAnOwnerRowOrARow) {
  auto none = product_auth::load_session(state);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  ASSERT_TRUE(tokens->store(kToken).ok());
  stored_row("", "u1", kNow + kDay);
  auto loaded = product_auth::load_session(state);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(*loaded);
}

// A profile body that does not parse is read as {}, so the status shows only the id.
TEST_F(SessionTest, ProfileThatIsNotJsonReadsAsEmptyObject) {
  set_owner("u1");
  ASSERT_TRUE(tokens->store(kToken).ok());
  stored_row("", "u1", kNow + kDay, "not json");
  auto loaded = product_auth::load_session(state);
  ASSERT_TRUE(loaded.ok() && *loaded);
  EXPECT_EQ((*loaded)->profile, json::object());
  EXPECT_EQ(product_auth::status_json(**loaded)["user"], (json{{"id", "u1"}}));
}

// Legacy rows keep the token in the column. Load uses it and tries to move it into the keyring. If
// the write fails, the session still works and the column keeps the token. The next successful
// load writes the item and blanks the column, and later loads come from the cache.
TEST_F(SessionTest, RowTokenOfAnOlderReleaseMovesToTheKeyring) {
  set_owner("u1");
  // Loads the cache first, so it already knows the keyring holds no item.
  ASSERT_TRUE(tokens->load().ok());
  stored_row(kToken, "u1", kNow + kDay);

  // The keyring refuses the first time: the token still serves, the row stays for the next try.
  keyring->fail_writes(true);
  auto first = product_auth::load_session(state);
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ((*first)->token, kToken);
  EXPECT_EQ(text("SELECT token FROM product_session"), kToken);

  keyring->fail_writes(false);
  auto second = product_auth::load_session(state);
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ(keyring->peek("product-session"), kToken);
  EXPECT_EQ(text("SELECT token FROM product_session"), "");

  keyring->clear_calls();
  auto third = product_auth::load_session(state);
  ASSERT_TRUE(third.ok() && *third);
  EXPECT_EQ((*third)->token, kToken);
  EXPECT_TRUE(keyring->calls().empty());
}

// An empty column with no keyring item reads as a session with an empty token. Renewal then judges
// it malformed, and load_session turns it into no session.
TEST_F(SessionTest, EmptyRowTokenWithoutItemIsMalformed) {
  set_owner("u1");
  ASSERT_TRUE(tokens->load().ok());  // the keyring answers: no item
  stored_row("", "u1", kNow + kDay);
  {
    auto guard = db->lock();
    // read_session runs under the lock and uses only the cache loaded above.
    auto read = product_auth::read_session(guard->conn(), *tokens);
    ASSERT_TRUE(read.ok() && *read);
    EXPECT_EQ((*read)->token, "");
    EXPECT_TRUE(product_auth::session_needs_renewal(*read));
  }
  auto loaded = product_auth::load_session(state);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(*loaded);
}

// When the keyring is locked before the cache was ever filled, the result is the keyring error,
// not a signed-out state.
TEST_F(SessionTest, UnknownTokenIsAnErrorNotASignedOutUser) {
  set_owner("u1");
  keyring->put("product-session", kToken);
  stored_row("", "u1", kNow + kDay);
  keyring->set_mode(MemorySecretStore::Mode::locked);
  EXPECT_FALSE(tokens->load().ok());
  auto loaded = product_auth::load_session(state);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), platform::kKeyringLocked);
}

// The overload taking a connection and the cache writes no keyring item. It refuses with
// kSessionSaveFailed, writing no row, unless the cache already holds the token; once stored, it
// succeeds.
TEST_F(SessionTest, SaveUnderTheLockNeedsTheTokenStoredFirst) {
  {
    auto guard = db->lock();
    auto saved = product_auth::save_session(guard->conn(), *tokens, session("u1", kNow + kDay));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), product_auth::kSessionSaveFailed);
  }
  EXPECT_EQ(count("SELECT count(*) FROM product_session"), 0);
  ASSERT_TRUE(tokens->store(kToken).ok());
  auto guard = db->lock();
  EXPECT_TRUE(product_auth::save_session(guard->conn(), *tokens, session("u1", kNow + kDay)).ok());
}

// The State overload writes the keyring first, and a refused write leaves both tables empty.
TEST_F(SessionTest, SaveFailsWithoutTouchingTablesWhenTheKeyringRefuses) {
  keyring->fail_writes(true);
  auto saved = product_auth::save_session(state, session("u1", kNow + kDay));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), product_auth::kSessionSaveFailed);
  EXPECT_EQ(count("SELECT count(*) FROM product_session") + count("SELECT count(*) FROM product_profile"), 0);
}

// A profile string that cannot be serialized gets its own message, separate from the keyring
// failure.
TEST_F(SessionTest, ProfileThatCannotBeWrittenIsItsOwnError) {
  Session s = session("u1", kNow + kDay);
  s.profile = json{{"name", std::string("\xff")}};
  auto saved = product_auth::save_session(state, s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), product_auth::kProfileSaveFailed);
}

// ---- sign-out ---------------------------------------------------------------------------------

TEST_F(SessionTest, SignOutParksTheWorkspaceAndForgetsTheSession) {
  set_owner("u1");
  put_account("live-1");
  ASSERT_TRUE(product_auth::save_session(state, session("u1", kNow + kDay)).ok());

  ASSERT_TRUE(product_auth::sign_out_locally(state, {}).ok());
  EXPECT_EQ(owner(), "");
  EXPECT_EQ(count("SELECT count(*) FROM records"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM product_session"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM product_profile"), 1);
  EXPECT_FALSE(keyring->peek("product-session"));
  EXPECT_EQ(tokens->cached(), "");
  auto loaded = product_auth::load_session(state);
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(*loaded);
}

// A failing keyring delete is ignored. The row and the cache are still cleared.
TEST_F(SessionTest, SignOutIgnoresAKeyringThatCannotDelete) {
  set_owner("u1");
  ASSERT_TRUE(product_auth::save_session(state, session("u1", kNow + kDay)).ok());
  keyring->fail_removes(true);
  ASSERT_TRUE(product_auth::sign_out_locally(state, {}).ok());
  EXPECT_EQ(count("SELECT count(*) FROM product_session"), 0);
  EXPECT_EQ(tokens->cached(), "");
}

// The seed's error is returned as is, and both the row and the keyring item survive.
TEST_F(SessionTest, SignOutWhoseSwitchFailsKeepsTheSession) {
  set_owner("u1");
  ASSERT_TRUE(product_auth::save_session(state, session("u1", kNow + kDay)).ok());
  auto failing_seed = [](store::Connection&) -> base::Status { return base::fail("演示数据生成失败"); };
  // The seed runs after the switch; its failure is returned and nothing further happens.
  auto out = product_auth::sign_out_locally(state, failing_seed);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "演示数据生成失败");
  EXPECT_EQ(count("SELECT count(*) FROM product_session"), 1);
  EXPECT_EQ(keyring->peek("product-session"), kToken);
}

// ---- start-up ---------------------------------------------------------------------------------

TEST_F(SessionTest, StartupKeepsAUsableSessionAndSwitchesToItsUser) {
  keyring->put("product-session", kToken);
  set_owner("");
  // The 60-day bound is for sign-in only.
  stored_row("", "u1", kNow + 90 * kDay);
  ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *tokens, {}).ok());
  EXPECT_EQ(owner(), "u1");
  EXPECT_EQ(count("SELECT count(*) FROM product_session"), 1);
  EXPECT_EQ(tokens->cached(), kToken);
  auto loaded = product_auth::load_session(state);
  ASSERT_TRUE(loaded.ok() && *loaded);
}

// Each unusable case signs out the same way as sign_out_locally. A new cache per case ensures no
// token carries over from the previous case.
TEST_F(SessionTest, StartupClearsAnUnusableSession) {
  struct Case {
    const char* what;
    std::optional<std::string> item;
    std::int64_t expires;
  } cases[] = {
      {"expired", kToken, kNow},
      {"no item", std::nullopt, kNow + kDay},
      {"malformed item", "ls_short", kNow + kDay},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<product_auth::SessionTokens>(keyring);
    if (c.item) keyring->put("product-session", *c.item); else keyring->erase("product-session");
    set_owner("u1");
    put_account("live-1");
    stored_row("", "u1", c.expires);
    ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *fresh, {}).ok()) << c.what;
    EXPECT_EQ(owner(), "") << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM records"), 0) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM product_session"), 0) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM product_profile"), 1) << c.what;
    EXPECT_FALSE(keyring->peek("product-session")) << c.what;
  }
}

// With no session row and no owner row, nothing is switched and the owner stays absent.
TEST_F(SessionTest, StartupOnAFreshDatabaseSwitchesNothing) {
  ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *tokens, {}).ok());
  EXPECT_EQ(owner(), std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM product_session"), 0);
}

// At startup, a legacy token in the row is moved into the keyring and the column is blanked, while
// the owner is kept.
TEST_F(SessionTest, StartupMovesARowTokenAndKeepsTheSession) {
  set_owner("u1");
  stored_row(kToken, "u1", kNow + kDay);
  ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *tokens, {}).ok());
  EXPECT_EQ(owner(), "u1");
  EXPECT_EQ(text("SELECT token FROM product_session"), "");
  EXPECT_EQ(keyring->peek("product-session"), kToken);
}

// A locked or unreachable keyring returns its own error and changes nothing: owner, records, row
// and item stay, and the cache stays unfilled. Retrying with the same cache once the keyring
// answers keeps the session.
TEST_F(SessionTest, StartupWithAKeyringThatCannotBeUsedReportsAndTouchesNothing) {
  for (auto mode : {MemorySecretStore::Mode::locked, MemorySecretStore::Mode::unreachable}) {
    auto fresh = std::make_shared<product_auth::SessionTokens>(keyring);
    keyring->set_mode(MemorySecretStore::Mode::available);
    keyring->put("product-session", kToken);
    set_owner("u1");
    put_account("live-1");
    stored_row("", "u1", kNow + kDay);
    keyring->set_mode(mode);

    auto out = product_auth::restore_session_at_startup(*db, *fresh, {});
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), mode == MemorySecretStore::Mode::locked ? platform::kKeyringLocked
                                                                  : platform::kKeyringUnavailable);
    EXPECT_EQ(owner(), "u1");
    EXPECT_EQ(count("SELECT count(*) FROM records WHERE account='live-1'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM product_session WHERE user_id='u1'"), 1);
    EXPECT_EQ(keyring->peek("product-session"), kToken);
    EXPECT_FALSE(fresh->cached());

    // Once the keyring answers, the same start-up keeps the session.
    keyring->set_mode(MemorySecretStore::Mode::available);
    ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *fresh, {}).ok());
    EXPECT_EQ(owner(), "u1");
    EXPECT_EQ(count("SELECT count(*) FROM product_session"), 1);
  }
}

// Expiry is judged from the row before the keyring is read. An expired session is cleared with the
// keyring unreachable, and the only keyring call is the removal, whose failure is not an error.
TEST_F(SessionTest, StartupClearsAnExpiredSessionWithoutAskingTheKeyring) {
  struct Case {
    const char* what;
    std::string row_token;  // an older release kept the token in the row
    std::int64_t expires;
  } cases[] = {
      {"ends now", "", kNow},
      {"ended long ago", "", kNow - kDay},
      {"token still in the row", kToken, kNow - 1},
  };
  for (const auto& c : cases) {
    auto fresh = std::make_shared<product_auth::SessionTokens>(keyring);
    keyring->set_mode(MemorySecretStore::Mode::available);
    keyring->put("product-session", kToken);
    set_owner("u1");
    stored_row(c.row_token, "u1", c.expires);
    keyring->set_mode(MemorySecretStore::Mode::unreachable);
    keyring->clear_calls();

    ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *fresh, {}).ok()) << c.what;
    EXPECT_EQ(owner(), "") << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM product_session"), 0) << c.what;
    // Only the deletion of the item was tried (and failed, which is no error).
    EXPECT_EQ(keyring->calls(), std::vector<std::string>{"remove:product-session"}) << c.what;
  }
}

// With no session row, the owner is reset to "" without any keyring call, so an unreachable
// keyring does not matter.
TEST_F(SessionTest, StartupWithoutASessionNeedsNoKeyring) {
  set_owner("u1");
  keyring->set_mode(MemorySecretStore::Mode::unreachable);
  ASSERT_TRUE(product_auth::restore_session_at_startup(*db, *tokens, {}).ok());
  EXPECT_EQ(owner(), "");
}

}  // namespace
