// The product sign-in flow against the fake maker's backend, the recording shell, an in-memory
// keyring and a fixed clock: the six actions, their limits and every backend failure.
#include <gtest/gtest.h>

#include <future>

#include "app/config.hpp"
#include "core/state.hpp"
#include "base/clock.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "maker/product_auth/login_window.hpp"
#include "maker/product_auth/sign_in.hpp"
#include "net/http.hpp"
#include "store/database.hpp"
#include "store/workspace.hpp"
#include "support/state.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::json;
using fakes::Reply;

// Fixed clock start in milliseconds; every expected expiry and check time below is kNow plus an
// offset, so a start answer with expiresAt kNow + 300'000 lies five minutes ahead.
constexpr std::int64_t kNow = 1'700'000'000'000;
// Serves as both attempt id and proof in scripted start answers; the same text one character
// shorter, or with '=' appended, is refused with the invalid-request error, so its form sits on
// the accepted side of that check.
const std::string kTail = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";  // attempt-token form
// Label of the login window that start builds; tests look the window up and check its existence by
// this label.
const std::string kLogin = "product-login";

// Reply from FakeMaker::cut_off, listed as the "dropped" case in each failure table below.
Reply dropped() { return fakes::FakeMaker::cut_off(); }

// Each test gets a fresh in-memory database, an in-memory keyring, a recording shell with a "main"
// window, the fake backend and a clock fixed at kNow.
class SignIn : public ::testing::Test {
 protected:
  // Order matters: the database and keyring go into state before SessionTokens is built on that
  // same keyring, and the HTTP client must exist before make_auth creates the backend from it.
  SignIn() {
    // ":memory:" gives each test its own empty database, so owner and session rows start out
    // absent.
    auto conn = store::open_database(":memory:");
    state.db = std::make_shared<store::Database>(std::move(conn).value());
    state.secrets = keyring;
    // Shares the keyring with state.secrets, so keyring->peek sees whatever the sign-in writes or
    // removes.
    state.session_tokens = std::make_shared<product_auth::SessionTokens>(keyring);
    state.client = net::Client::create({}).value();
    // Default Auth with an empty seeder; a test that needs a seeding hook calls make_auth again.
    make_auth({});
    // A main window must exist so that a finished sign-in has a window to focus back to, as the
    // main-road test checks through shell.focused().
    platform::WindowSpec main;
    main.label = "main";
    main.url = std::string(app::kIndexUrl);
    // Accepts every navigation, so nothing in these tests is blocked by the main window's filter.
    main.navigation_filter = [](std::string_view) { return true; };
    (void)shell.build_window(main);
  }

  // Replaces the whole Auth object, dropping any attempt, poll time and check time it held; the
  // seeder is handed to Auth to fill a workspace after a sign-in.
  void make_auth(workspace::Seeder seed) {
    auth = std::make_unique<product_auth::Auth>(
        maker::Backend::create(state.client, fake.config()).value(), std::move(seed));
  }

  // Runs one named action through the same dispatcher the app uses, with the shared state and
  // shell; the payload defaults to an empty object.
  base::Result<json> act(std::string_view action, const json& payload = json::object()) {
    return product_auth::run_action(*auth, state, shell, action, payload);
  }
  // On failure it records the action and its error, then returns a null json, so the test goes on
  // and later checks fail instead of crashing.
  json ok(std::string_view action, const json& payload = json::object()) {
    auto r = act(action, payload);
    EXPECT_TRUE(r.ok()) << action << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  }
  // The mirror of ok: it returns the error text, or an empty string and a recorded failure when
  // the action answered.
  std::string err(std::string_view action, const json& payload = json::object()) {
    auto r = act(action, payload);
    EXPECT_FALSE(r.ok()) << action << " answered " << (r.ok() ? r->dump() : "");
    return r.ok() ? "" : r.error();
  }

  // Signs `user` in through the whole flow; the clock moves on past the poll limit.
  json sign_in(const std::string& user = "u1") {
    // Uses the fake's default start answer, which expires five minutes after the current clock.
    ok("app_auth_start");
    // Approves the pending attempt, so the next status request returns a token for this user with
    // onboarding done and a display name.
    fake.approve(user, json{{"onboardingCompleted", true}, {"displayName", "店主"}});
    // The callback flag makes this poll reach the backend whatever the one-second poll limit says.
    return ok("app_auth_poll", json{{"callback", true}});
  }

  // nullopt means no owner row was ever written; an empty string is what sign-out and
  // switch_owner(conn, "", ...) leave behind.
  std::optional<std::string> owner() {
    auto guard = state.db->lock();
    return workspace::load_owner(guard->conn()).value();
  }
  // The table is created when missing so the count reads 0 before any sign-in has created it;
  // CHECK(id=1) allows at most one row.
  std::int64_t session_rows() {
    auto guard = state.db->lock();
    (void)guard->conn().exec(
        "CREATE TABLE IF NOT EXISTS product_session(id INTEGER PRIMARY KEY CHECK(id=1),token TEXT NOT "
        "NULL,user_id TEXT NOT NULL,expires_at INTEGER NOT NULL)");
    auto q = guard->conn().query_once("SELECT count(*) FROM product_session");
    // A count query yields exactly one row; step has to reach it before column 0 can be read.
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_int64(0);
  }
  // Makes every write of a profile row fail, as a full or damaged database would.
  void refuse_profile_rows() {
    auto guard = state.db->lock();
    ASSERT_TRUE(guard->conn()
                    .exec("CREATE TABLE IF NOT EXISTS product_profile(user_id TEXT PRIMARY KEY,body TEXT NOT NULL);"
                          "CREATE TRIGGER refuse_profile BEFORE INSERT ON product_profile BEGIN "
                          "SELECT RAISE(ABORT,'disk full'); END;"
                          "CREATE TRIGGER refuse_profile_update BEFORE UPDATE ON product_profile BEGIN "
                          "SELECT RAISE(ABORT,'disk full'); END")
                    .ok());
  }
  // Answers nullopt when no session applies, which the tests below show after sign-out, after
  // expiry and while the owner row names someone else.
  std::optional<product_auth::Session> usable_session() { return product_auth::load_session(state).value(); }
  // Number of requests the fake recorded for a route written as "METHOD path".
  std::size_t sent(const std::string& route) { return fake.requests(route).size(); }

  // The /v1/auth/start answer with these members (compact JSON text given whole).
  void start_answer(const std::string& body, int status = 200) {
    // Scripts only the next answer on this route; later requests get the fake's normal behaviour
    // again.
    fake.script_once("POST /v1/auth/start", Reply::json(body, status));
  }
  // A valid start answer; tests parse it and merge patches over it to break one member at a time.
  std::string start_body(std::int64_t expires_at, const std::string& url = "https://login.maker.test/oidc/auth?s=1") {
    return json{{"authorizationUrl", url}, {"expiresAt", expires_at}, {"id", kTail}, {"proof", kTail}}.dump();
  }

  // ScopedClock installs clock for the test's lifetime, so clock.set moves the time the product
  // code reads; it is declared after clock because members are built in declaration order.
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  fakes::Shell shell;
  std::shared_ptr<fakes::MemorySecretStore> keyring = std::make_shared<fakes::MemorySecretStore>();
  // Shared by every action; the constructor fills the database, secrets, session tokens and
  // client.
  service::State state;
  // Recreated whenever make_auth runs.
  std::unique_ptr<product_auth::Auth> auth;
};

// ---- the main road ----------------------------------------------------------------------------

TEST_F(SignIn, QrSignInOpensTheWindowPollsAndStoresTheSession) {
  // With nothing stored, status answers disconnected and sends nothing.
  EXPECT_EQ(ok("app_auth_status"), json({{"connected", false}}));
  // A poll without an attempt gives the same answer and sends no status request.
  EXPECT_EQ(ok("app_auth_poll"), json({{"connected", false}}));  // nothing pending

  json started = ok("app_auth_start");
  EXPECT_EQ(started["pending"], true);
  EXPECT_EQ(started["connected"], false);
  // The fake's default attempt expires 300'000 ms, five minutes, after kNow.
  EXPECT_EQ(started["expiresAt"], kNow + 300'000);
  auto start = fake.requests("POST /v1/auth/start");
  ASSERT_EQ(start.size(), 1u);
  // Start sends an empty JSON object and no bearer header, since no session exists yet.
  EXPECT_EQ(start[0].body, "{}");
  EXPECT_FALSE(start[0].header("Authorization"));
  ASSERT_TRUE(shell.window(kLogin));
  // rfind with position 0 checks that the window URL begins with the login host's auth path.
  EXPECT_EQ(shell.window(kLogin)->url.rfind("https://login.maker.test/oidc/auth?", 0), 0u);

  // Waiting for the scan: the backend says 202.
  EXPECT_EQ(ok("app_auth_poll"), json({{"connected", false}, {"pending", true}}));
  // The poll carries exactly the attempt's id and proof, again without an Authorization header.
  auto polls = fake.requests("POST /v1/auth/status");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_FALSE(polls[0].header("Authorization"));
  json poll_body = json::parse(polls[0].body);
  EXPECT_EQ(poll_body.size(), 2u);
  EXPECT_TRUE(poll_body["id"].is_string());
  EXPECT_TRUE(poll_body["proof"].is_string());

  fake.approve("u1", json{{"onboardingCompleted", true}, {"displayName", "店主"}});
  // After approval the poll answers signed in, with the user's profile and an integer session
  // expiry.
  json signed_in = ok("app_auth_poll", json{{"callback", true}});
  EXPECT_EQ(signed_in["connected"], true);
  EXPECT_EQ(signed_in["user"]["id"], "u1");
  EXPECT_EQ(signed_in["user"]["displayName"], "店主");
  EXPECT_TRUE(signed_in["session"]["expiresAt"].is_number_integer());

  // Success closes the login window and puts focus back on main.
  EXPECT_FALSE(shell.exists(kLogin));
  EXPECT_EQ(shell.focused().back(), "main");
  EXPECT_EQ(owner(), "u1");
  auto session = usable_session();
  ASSERT_TRUE(session);
  // token_valid confirms the stored token is the one the fake issued, and the keyring holds the
  // same text under "product-session".
  EXPECT_TRUE(fake.token_valid(session->token));
  EXPECT_EQ(keyring->peek("product-session"), session->token);
  // The sign-in counts as a backend check at kNow, so status waits five minutes before asking
  // /v1/me.
  EXPECT_EQ(auth->last_check_at, kNow);
  EXPECT_FALSE(auth->attempt);

  // Signed in: start answers the status without asking the backend; poll answers the status.
  EXPECT_EQ(ok("app_auth_start"), signed_in);
  // While signed in, poll also returns the stored status, and start sent only the one request from
  // before.
  EXPECT_EQ(ok("app_auth_poll"), signed_in);
  EXPECT_EQ(sent("POST /v1/auth/start"), 1u);
  EXPECT_FALSE(shell.exists(kLogin));
}

TEST_F(SignIn, UnknownActionAfterThePrologue) {
  // Any action name outside the known six is refused with this fixed text.
  EXPECT_EQ(err("app_auth_nothing"), "未知登录操作");
}

// ---- app_auth_start ---------------------------------------------------------------------------

TEST_F(SignIn, AttemptExpiryMustLieWithinSixMinutes) {
  // Each case gives how far past kNow the backend's expiresAt lies and whether start accepts it:
  // accepted means within (0, 360'000] ms, so exactly six minutes passes, one ms more fails, and
  // now or the past fails.
  struct Case {
    std::int64_t ahead;
    bool accepted;
  } cases[] = {{360'000, true}, {360'001, false}, {1, true}, {0, false}, {-5, false}};
  for (const auto& c : cases) {
    start_answer(start_body(kNow + c.ahead));
    auto r = act("app_auth_start");
    if (c.accepted) {
      ASSERT_TRUE(r.ok()) << c.ahead;
      // The answer carries the backend's expiry, not the default five minutes.
      EXPECT_EQ((*r)["expiresAt"], kNow + c.ahead);
      ASSERT_TRUE(auth->attempt);
      EXPECT_EQ(auth->attempt->expires_at, kNow + c.ahead);
    } else {
      ASSERT_FALSE(r.ok()) << c.ahead;
      EXPECT_EQ(r.error(), "登录请求无效") << c.ahead;
    }
  }
}

TEST_F(SignIn, StartAnswersAreCheckedBeforeAnyWindowOpens) {
  const std::string url = "https://login.maker.test/oidc/auth?s=1";
  const std::int64_t exp = kNow + 60'000;
  // JSON merge patch semantics: a null value removes the member, so {"id", nullptr} yields an
  // answer without an id.
  auto body = [&](json patch) {
    json b = json::parse(start_body(exp));
    b.merge_patch(patch);
    return b.dump();
  };
  // A 500 carrying a valid body still fails, so the status code is judged before the body; the
  // too-large expiry is 2^63, one past the int64 maximum, and a duplicated id member also makes
  // the body invalid.
  struct Case {
    const char* what;
    Reply reply;
    const char* error;
  } cases[] = {
      {"dropped", dropped(), "无法发起登录，请稍后重试"},
      {"429", Reply::json("{}", 429), "登录请求过于频繁或服务暂不可用"},
      {"401", Reply::json("{}", 401), "登录请求过于频繁或服务暂不可用"},
      {"500", Reply::json(start_body(exp), 500), "登录请求过于频繁或服务暂不可用"},
      {"not JSON", Reply::text("<html>"), "登录响应无效"},
      {"not an object", Reply::json("[]"), "登录响应无效"},
      {"no id", Reply::json(body({{"id", nullptr}})), "登录响应无效"},
      {"proof a number", Reply::json(body({{"proof", 5}})), "登录响应无效"},
      {"no url", Reply::json(body({{"authorizationUrl", nullptr}})), "登录响应无效"},
      {"expiry a fraction", Reply::json(body({{"expiresAt", 1.7e12}})), "登录响应无效"},
      {"expiry a text", Reply::json(body({{"expiresAt", std::to_string(exp)}})), "登录响应无效"},
      {"expiry too large", Reply::json(R"({"authorizationUrl":")" + url + R"(","expiresAt":9223372036854775808,"id":")" + kTail + R"(","proof":")" + kTail + R"("})"), "登录响应无效"},
      {"a key twice", Reply::json(R"({"authorizationUrl":")" + url + R"(","expiresAt":)" + std::to_string(exp) + R"(,"id":")" + kTail + R"(","id":")" + kTail + R"(","proof":")" + kTail + R"("})"), "登录响应无效"},
      {"url not a url", Reply::json(body({{"authorizationUrl", "::"}})), "登录地址无效"},
      {"url elsewhere", Reply::json(body({{"authorizationUrl", "https://evil.test/oidc/auth"}})), "登录地址不受信任"},
      {"id too short", Reply::json(body({{"id", kTail.substr(1)}})), "登录请求无效"},
      {"proof with '='", Reply::json(body({{"proof", kTail.substr(1) + "="}})), "登录请求无效"},
  };
  // In every failing case no window is built and no attempt stored, so all checks finish before
  // the shell is touched.
  for (const auto& c : cases) {
    fake.script_once("POST /v1/auth/start", c.reply);
    EXPECT_EQ(err("app_auth_start"), c.error) << c.what;
    EXPECT_FALSE(shell.exists(kLogin)) << c.what;
    EXPECT_FALSE(auth->attempt) << c.what;
  }
  // Other keys are ignored.
  fake.script_once("POST /v1/auth/start", Reply::json(body({{"extra", {{"x", 1}}}})));
  EXPECT_TRUE(act("app_auth_start").ok());
}

TEST_F(SignIn, EveryStartReplacesTheWindowAndTheAttempt) {
  ok("app_auth_start");
  const std::string first = auth->attempt->id;
  // Set by hand so the next start can be seen resetting it.
  auth->last_poll_at = kNow;
  ok("app_auth_start");
  EXPECT_NE(auth->attempt->id, first);
  // Start zeroes last_poll_at, so the first poll of a new attempt is not held back by the previous
  // attempt's limit.
  EXPECT_EQ(auth->last_poll_at, 0);
  EXPECT_EQ(fake.attempts(), 2);
  auto log = shell.log();
  // Two builds and one destroy: the second start destroys the first window before building its
  // own, while the first start had nothing to destroy.
  EXPECT_EQ(std::count(log.begin(), log.end(), "build product-login"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "destroy product-login"), 1);

  // A window that cannot be built keeps the earlier attempt.
  const std::string second = auth->attempt->id;
  // Makes the next build of that label fail in the recording shell.
  shell.fail("build product-login");
  EXPECT_EQ(err("app_auth_start"), "无法打开应用内扫码窗口");
  ASSERT_TRUE(auth->attempt);
  EXPECT_EQ(auth->attempt->id, second);
}

// ---- app_auth_poll ----------------------------------------------------------------------------

TEST_F(SignIn, PollsReachTheBackendAtMostOncePerSecondUnlessTheCallbackCameBack) {
  // A fresh attempt zeroed last_poll_at, so the first poll at kNow reaches the backend and starts
  // the one-second limit.
  ok("app_auth_start");
  ok("app_auth_poll");  // sent at kNow
  ASSERT_EQ(sent("POST /v1/auth/status"), 1u);
  // Only a callback of boolean true passes the limit; the text "true", 1 and false do not. After
  // the pass at 500 the next plain poll waits until 1'500, then until 2'500, and every poll
  // answers pending because nothing was approved.
  struct Case {
    std::int64_t at;
    json payload;
    bool sends;
  } cases[] = {
      {500, json::object(), false},
      {500, json{{"callback", true}}, true},  // sent: the next limit counts from here
      {1'499, json{{"callback", "true"}}, false},
      {1'499, json{{"callback", 1}}, false},
      {1'499, json::object(), false},
      {1'500, json::object(), true},
      {2'499, json{{"callback", false}}, false},
      {2'500, json::object(), true},
  };
  std::size_t expected = 1;
  for (const auto& c : cases) {
    clock.set(kNow + c.at);
    EXPECT_EQ(ok("app_auth_poll", c.payload), json({{"connected", false}, {"pending", true}}))
        << c.at << " " << c.payload;
    if (c.sends) ++expected;
    EXPECT_EQ(sent("POST /v1/auth/status"), expected) << c.at << " " << c.payload;
  }
  // last_poll_at records the last poll that reached the backend, not the last poll made.
  EXPECT_EQ(auth->last_poll_at, kNow + 2'500);
}

TEST_F(SignIn, AClosedWindowCancelsAndAnExpiredAttemptEnds) {
  ok("app_auth_start");
  // Closing through the shell acts as the user closing the window.
  ASSERT_TRUE(shell.close(kLogin).ok());  // the user closes it
  // The first poll after the close reports cancelled and drops the attempt; the next poll finds no
  // attempt; neither asks the backend.
  EXPECT_EQ(ok("app_auth_poll"), json({{"connected", false}, {"cancelled", true}}));
  EXPECT_EQ(ok("app_auth_poll"), json({{"connected", false}}));
  EXPECT_EQ(sent("POST /v1/auth/status"), 0u);

  // A new attempt builds a fresh window.
  ok("app_auth_start");
  EXPECT_TRUE(shell.window(kLogin)->visible);
  // Expiry is inclusive: at exactly expires_at the attempt counts as expired, and even a callback
  // poll sends no status request.
  clock.set(auth->attempt->expires_at);
  EXPECT_EQ(ok("app_auth_poll", json{{"callback", true}}), json({{"connected", false}, {"expired", true}}));
  EXPECT_FALSE(shell.exists(kLogin));
  EXPECT_FALSE(auth->attempt);
  EXPECT_EQ(sent("POST /v1/auth/status"), 0u);
}

TEST_F(SignIn, PollAnswersAreCheckedInOrderAndKeepTheAttempt) {
  // An "ls_" token passes while "ab_" with the same tail is refused; answer builds a valid status
  // answer with a session one hour ahead and onboarding false.
  const std::string token = "ls_" + kTail;
  // Sixty days in milliseconds: 60 × 86'400'000.
  const std::int64_t sixty_days = 5'184'000'000;
  auto answer = [&](json patch) {
    json b{{"session", {{"expiresAt", kNow + 3'600'000}}},
           {"token", token},
           {"user", {{"id", "u1"}, {"onboardingCompleted", false}}}};
    b.merge_patch(patch);
    return Reply::json(b.dump());
  };
  // A dropped poll reads as still waiting and non-2xx as try again; then members are checked in
  // order token, user, session, onboarding. The user id must be a non-empty string under 200
  // bytes, and the session expiry an integer after now and at most 60 days ahead.
  struct Case {
    const char* what;
    Reply reply;
    const char* error;  // nullptr: signed in
  } cases[] = {
      {"dropped", dropped(), "正在等待扫码确认"},
      {"500", Reply::json("{}", 500), "暂时无法确认登录，请重试"},
      {"403", Reply::json("{}", 403), "暂时无法确认登录，请重试"},
      {"not JSON", Reply::text("ok"), "登录结果无效"},
      {"token of another marker", answer({{"token", "ab_" + kTail}}), "登录凭据无效"},
      {"token missing", answer({{"token", nullptr}}), "登录凭据无效"},
      {"user id empty", answer({{"user", {{"id", ""}}}}), "用户信息无效"},
      {"user id 200 bytes", answer({{"user", {{"id", std::string(200, 'u')}}}}), "用户信息无效"},
      {"user id a number", answer({{"user", {{"id", 7}}}}), "用户信息无效"},
      {"user not an object", answer({{"user", "u1"}}), "用户信息无效"},
      {"session past", answer({{"session", {{"expiresAt", kNow}}}}), "登录有效期无效"},
      {"session 60 days and 1 ms", answer({{"session", {{"expiresAt", kNow + sixty_days + 1}}}}), "登录有效期无效"},
      {"session expiry a fraction", answer({{"session", {{"expiresAt", 1.7000036e12}}}}), "登录有效期无效"},
      {"session expiry a text", answer({{"session", {{"expiresAt", "1700003600000"}}}}), "登录有效期无效"},
      {"no session", answer({{"session", nullptr}}), "登录有效期无效"},
      {"onboarding missing", answer({{"user", {{"onboardingCompleted", nullptr}}}}), "登录资料无效，请更新登录服务"},
      {"onboarding \"true\"", answer({{"user", {{"onboardingCompleted", "true"}}}}), "登录资料无效，请更新登录服务"},
      // The checks run in order: a bad token wins over a bad user.
      {"token and user bad", answer({{"token", "x"}, {"user", {{"id", ""}}}}), "登录凭据无效"},
  };
  // One start for the whole table: each failure keeps the same attempt and window, so the loop
  // keeps polling it.
  ok("app_auth_start");
  for (const auto& c : cases) {
    fake.script_once("POST /v1/auth/status", c.reply);
    // callback true makes every case reach the backend despite the fixed clock and the one-second
    // limit.
    EXPECT_EQ(err("app_auth_poll", json{{"callback", true}}), c.error) << c.what;
    EXPECT_TRUE(auth->attempt) << c.what;
    EXPECT_TRUE(shell.exists(kLogin)) << c.what;
  }
  // No failing answer wrote a session row, an owner or a keyring item.
  EXPECT_EQ(session_rows(), 0);
  EXPECT_EQ(owner(), std::nullopt);
  EXPECT_FALSE(keyring->peek("product-session"));

  // The boundaries that pass: a 199-byte user id, a session of exactly 60 days.
  fake.script_once("POST /v1/auth/status",
                   answer({{"user", {{"id", std::string(199, 'u')}}}, {"session", {{"expiresAt", kNow + sixty_days}}}}));
  // The boundary answer passes: a 199-byte id and an expiry exactly 60 days ahead.
  json in = ok("app_auth_poll", json{{"callback", true}});
  EXPECT_EQ(in["user"]["id"], std::string(199, 'u'));
  EXPECT_EQ(in["session"]["expiresAt"], kNow + sixty_days);
  // onboardingCompleted false is valid and passed through unchanged.
  EXPECT_EQ(in["user"]["onboardingCompleted"], false);
  EXPECT_EQ(owner(), std::string(199, 'u'));
}

TEST_F(SignIn, ARefusedOrExpiredAttemptEndsWithTheWindow) {
  // Member-function pointers on the fake; each ends the pending attempt at the backend its own
  // way, and the poll treats both as expired.
  for (auto end : {&fakes::FakeMaker::refuse, &fakes::FakeMaker::expire}) {
    ok("app_auth_start");
    (fake.*end)();
    EXPECT_EQ(ok("app_auth_poll", json{{"callback", true}}), json({{"connected", false}, {"expired", true}}));
    EXPECT_FALSE(auth->attempt);
    EXPECT_FALSE(shell.exists(kLogin));
  }
}

// A failed sign-in leaves owner, session, keyring and attempt as they were.
TEST_F(SignIn, AFailedSignInChangesNothing) {
  // The keyring refuses the token: no lock was taken, nothing switched.
  ok("app_auth_start");
  // A fresh approval, so the poll receives a token to store.
  fake.approve("u1", json{{"onboardingCompleted", true}});
  keyring->fail_writes(true);
  EXPECT_EQ(err("app_auth_poll", json{{"callback", true}}), "无法保存登录状态");
  EXPECT_TRUE(auth->attempt);
  EXPECT_EQ(owner(), std::nullopt);
  EXPECT_EQ(session_rows(), 0);
  // Writes work again for the second half.
  keyring->fail_writes(false);

  // The profile row cannot be written after the owner moved and the session row was written:
  // the switch and the rows are undone together, and the keyring item goes again.
  fake.approve("u1", json{{"onboardingCompleted", true}});  // the backend answers it once more
  // Owner switch and session row succeed, then the profile row fails.
  refuse_profile_rows();
  EXPECT_EQ(err("app_auth_poll", json{{"callback", true}}), "无法保存账号资料");
  EXPECT_TRUE(auth->attempt);
  // The window stays open, so the user can poll again without a new start.
  EXPECT_TRUE(shell.exists(kLogin));
  EXPECT_EQ(owner(), std::nullopt);
  EXPECT_EQ(session_rows(), 0);
  EXPECT_FALSE(keyring->peek("product-session"));
  EXPECT_FALSE(usable_session());
  // Stays 0: the failed sign-in does not count as a backend check.
  EXPECT_EQ(auth->last_check_at, 0);
}

TEST_F(SignIn, TheNewWorkspaceIsSeededAfterTheSignInAndItsFailureDoesNotUndoIt) {
  std::vector<std::optional<std::string>> seeded;
  // The seeder records the owner it sees and then fails; it sees u1, so it runs after the owner
  // switch, and its failure does not fail the sign-in.
  make_auth([&](store::Connection& conn) -> base::Status {
    seeded.push_back(workspace::load_owner(conn).value());
    return base::fail("演示数据写入失败");
  });
  json in = sign_in("u1");
  EXPECT_EQ(in["connected"], true);
  // Called exactly once for the one sign-in.
  EXPECT_EQ(seeded, std::vector<std::optional<std::string>>{std::string("u1")});
  EXPECT_TRUE(usable_session());
}

TEST_F(SignIn, AFailedSignInAfterAnotherUserPutsTheirTokenBack) {
  sign_in("u1");
  // The token u1's sign-in stored, compared after u2's failed sign-in.
  const std::string first = *keyring->peek("product-session");
  // u1's workspace is parked while the owner row says otherwise (a repair pending).
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(workspace::switch_owner(guard->conn(), "", {}).ok());
  }
  // Start answers the stored session, so the attempt is put in place as a pending one.
  auth->attempt = product_auth::LoginAttempt{kTail, kTail, "https://login.maker.test/oidc/auth", kNow + 60'000};
  // Builds the login window as start would, so the poll finds it open and does not answer
  // cancelled.
  ASSERT_TRUE(shell.build_window(product_auth::login_window_spec(
                  shell, product_auth::LoginHosts::of(auth->backend()), auth->attempt->authorization_url))
                  .ok());
  fake.script_once("POST /v1/auth/status",
                   Reply::json(json{{"session", {{"expiresAt", kNow + 3'600'000}}},
                                    {"token", fake.issue_token("u2")},
                                    {"user", {{"id", "u2"}, {"onboardingCompleted", true}}}}
                                   .dump()));
  // u2's sign-in now fails on the profile write after replacing the keyring item.
  refuse_profile_rows();
  EXPECT_EQ(err("app_auth_poll", json{{"callback", true}}), "无法保存账号资料");
  // The keyring gets u1's token back, the owner stays empty, and u1's session row is untouched.
  EXPECT_EQ(keyring->peek("product-session"), first);
  EXPECT_EQ(owner(), "");
  auto guard = state.db->lock();
  // read_session reads the row without the owner check load_session applies, so it still finds
  // u1's row while the owner is empty.
  auto stored = product_auth::read_session(guard->conn(), *state.session_tokens).value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->user_id, "u1");
  EXPECT_EQ(stored->token, first);
}

// Another process writing to the same database file when the sign-in stores its session: the
// sign-in waits for the write lock as every other write does, then goes through. A lock held past
// the wait fails it with the store's text for a busy database, nothing switched.
TEST_F(SignIn, ASignInWaitsForAnotherProcessThatWrites) {
  // A file database, because two connections must share it; an in-memory SQLite database belongs
  // to one connection.
  support::TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  state.db = std::make_shared<store::Database>(store::open_database(path).value());
  {
    auto guard = state.db->lock();
    // Owner u0 first, so the failed attempt can be seen leaving it in place.
    ASSERT_TRUE(workspace::switch_owner(guard->conn(), "u0", {}).ok());
  }
  ok("app_auth_start");
  fake.approve("u1", json{{"onboardingCompleted", true}});
  auto other = store::open_database(path).value();
  // BEGIN IMMEDIATE takes SQLite's write lock and keeps it, since no COMMIT follows yet; the
  // insert succeeding shows the opened store has a meta table.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; INSERT INTO meta(key,value) VALUES('other','1')").ok());
  // A 100 ms busy wait; the lock is held longer, so the poll fails with the store's busy text and
  // the owner stays u0.
  support::set_busy_timeout(*state.db, 100);
  EXPECT_EQ(err("app_auth_poll", json{{"callback", true}}), store::kDatabaseBusy);
  EXPECT_EQ(owner(), "u0");
  // Five seconds, so the second try outlasts the 400 ms check below.
  support::set_busy_timeout(*state.db, 5000);

  // The seller tries again with a new attempt: the sign-in waits for the lock this time.
  ok("app_auth_start");
  fake.approve("u1", json{{"onboardingCompleted", true}});
  // The poll runs on another thread, so this thread can release the lock while it waits.
  auto polled = std::async(std::launch::async, [&] { return act("app_auth_poll", json{{"callback", true}}); });
  // Still running after 400 ms shows the sign-in is blocked on the lock, not failed.
  ASSERT_EQ(polled.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
      << "the sign-in did not wait for the write lock";
  // Committing releases the lock; the waiting poll then completes and switches the owner to u1.
  ASSERT_TRUE(other->exec("COMMIT").ok());
  const auto r = polled.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["connected"], true);
  EXPECT_EQ(owner(), "u1");
  EXPECT_TRUE(usable_session());
}

// ---- app_auth_status --------------------------------------------------------------------------

TEST_F(SignIn, StatusRechecksTheUserEveryFiveMinutes) {
  sign_in();
  // Offsets after the sign-in's check at kNow: only at 300'000 ms does status ask /v1/me, and
  // 300'001 is 1 ms after that new check, so it does not ask.
  struct Case {
    std::int64_t at;
    bool asks;
  } cases[] = {{1, false}, {299'999, false}, {300'000, true}, {300'001, false}};
  std::size_t expected = 0;
  for (const auto& c : cases) {
    clock.set(kNow + c.at);
    json s = ok("app_auth_status");
    EXPECT_EQ(s["connected"], true) << c.at;
    EXPECT_FALSE(s.contains("offline")) << c.at;
    if (c.asks) ++expected;
    EXPECT_EQ(sent("GET /v1/me"), expected) << c.at;
  }
  auto me = fake.requests("GET /v1/me");
  ASSERT_EQ(me.size(), 1u);
  // The recheck sends the stored session token as a bearer header.
  EXPECT_EQ(me[0].header("Authorization"), "Bearer " + usable_session()->token);
  EXPECT_EQ(auth->last_check_at, kNow + 300'000);
}

TEST_F(SignIn, StatusTakesTheProfileTheBackendReturns) {
  sign_in();
  fake.set_profile("u1", json{{"id", "u1"}, {"displayName", "新名字"}, {"onboardingCompleted", true}});
  // Five minutes on, so status asks /v1/me and takes the new profile into the stored session.
  clock.set(kNow + 300'000);
  json s = ok("app_auth_status");
  EXPECT_EQ(s["user"]["displayName"], "新名字");
  EXPECT_EQ(usable_session()->profile["displayName"], "新名字");
}

TEST_F(SignIn, StatusWithoutConfirmationStaysSignedInAndAsksAgain) {
  sign_in();
  struct Case {
    const char* what;
    Reply reply;
  } cases[] = {
      {"dropped", dropped()},
      {"500", Reply::json(R"({"user":{"id":"u1"}})", 500)},
      {"2xx not JSON", Reply::text("maintenance")},
  };
  std::size_t asked = 0;
  for (const auto& c : cases) {
    // last_check_at stays kNow after each failure, so every round is past the limit and asks
    // again.
    clock.set(kNow + 300'000);
    fake.script_once("GET /v1/me", c.reply);
    json s = ok("app_auth_status");
    EXPECT_EQ(s["connected"], true) << c.what;
    EXPECT_EQ(s["offline"], true) << c.what;
    EXPECT_EQ(s["user"]["id"], "u1") << c.what;
    EXPECT_EQ(sent("GET /v1/me"), ++asked) << c.what;
    EXPECT_EQ(auth->last_check_at, kNow) << c.what;
    EXPECT_TRUE(usable_session()) << c.what;
  }
}

TEST_F(SignIn, StatusRefusedSignsOutAndAnotherUserIsAnError) {
  sign_in();
  clock.set(kNow + 300'000);
  // A different user id is an error but keeps the session.
  fake.script_once("GET /v1/me", Reply::json(R"({"user":{"id":"someone-else"}})"));
  EXPECT_EQ(err("app_auth_status"), "登录身份不一致");
  EXPECT_TRUE(usable_session());

  // A 401 signs out: the answer says expired, the owner becomes empty and the session row goes;
  // the next status is plain disconnected.
  fake.script_once("GET /v1/me", Reply::json("{}", 401));
  EXPECT_EQ(ok("app_auth_status"), json({{"connected", false}, {"expired", true}}));
  EXPECT_FALSE(usable_session());
  EXPECT_EQ(owner(), "");
  EXPECT_EQ(session_rows(), 0);
  EXPECT_EQ(ok("app_auth_status"), json({{"connected", false}}));
}

TEST_F(SignIn, StatusRepairsAWorkspaceOwnedBySomeoneElse) {
  sign_in();
  {
    auto guard = state.db->lock();
    // Moving the owner away makes load_session refuse the stored session.
    ASSERT_TRUE(workspace::switch_owner(guard->conn(), "", {}).ok());
  }
  EXPECT_FALSE(usable_session());  // the router would refuse the workspace
  // Status puts the owner back to the session's user without asking /v1/me, since the last check
  // at kNow is under five minutes old.
  json s = ok("app_auth_status");
  EXPECT_EQ(s["connected"], true);
  EXPECT_EQ(owner(), "u1");
  EXPECT_TRUE(usable_session());
  EXPECT_EQ(sent("GET /v1/me"), 0u);
}

TEST_F(SignIn, AnExpiredOrMalformedSessionIsSignedOutFirst) {
  sign_in();
  // At exactly the session expiry status signs out first, removing owner, row and keyring item,
  // and sends nothing.
  clock.set(usable_session()->expires_at);
  EXPECT_EQ(ok("app_auth_status"), json({{"connected", false}}));
  EXPECT_EQ(owner(), "");
  EXPECT_EQ(session_rows(), 0);
  EXPECT_FALSE(keyring->peek("product-session"));
  EXPECT_EQ(sent("GET /v1/me"), 0u);

  // A token that lost its form (the keyring item went missing) is malformed too; the profile
  // action then finds no session.
  clock.set(kNow);
  sign_in("u2");
  keyring->erase("product-session");
  // Reloading after the erase leaves a token without its form; the profile action then finds no
  // session and signs out, leaving the owner empty.
  ASSERT_TRUE(state.session_tokens->load().ok());
  EXPECT_EQ(err("app_auth_profile", json{{"displayName", "x"}}), "请先登录");
  EXPECT_EQ(owner(), "");
}

TEST_F(SignIn, AKeyringThatCannotBeReadIsAnErrorNotASignOut) {
  sign_in();
  // A new SessionTokens has read nothing yet, as after a restart.
  auto fresh = std::make_shared<product_auth::SessionTokens>(keyring);  // as after a restart
  state.session_tokens = fresh;
  // A locked keyring fails the load; status returns the locked text and signs nothing out, so
  // owner and session row stay.
  keyring->set_mode(fakes::MemorySecretStore::Mode::locked);
  EXPECT_FALSE(fresh->load().ok());
  auto r = act("app_auth_status");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), platform::kKeyringLocked);
  EXPECT_EQ(owner(), "u1");
  EXPECT_EQ(session_rows(), 1);
}

// ---- app_auth_profile, app_auth_survey --------------------------------------------------------

TEST_F(SignIn, ProfileSendsTheTrimmedNicknameAndKeepsTheAnswer) {
  // Without a session both actions refuse before any request.
  EXPECT_EQ(err("app_auth_profile", json{{"displayName", "x"}}), "请先登录");
  EXPECT_EQ(err("app_auth_survey"), "请先登录");
  sign_in();
  std::string forty, forty_one;
  // Forty CJK characters, 120 bytes in UTF-8, are accepted and one more is refused, so the 1–40
  // limit counts characters, not bytes.
  for (int i = 0; i < 40; ++i) forty += "栗";
  forty_one = forty + "舍";
  // Empty, whitespace only (including the ideographic space U+3000), null, a number and 41
  // characters all fail before any request.
  for (const json& name : {json(""), json(" \t\u3000 "), json(nullptr), json(42), json(forty_one)}) {
    EXPECT_EQ(err("app_auth_profile", json{{"displayName", name}}), "昵称请填写 1–40 个字") << name;
  }
  EXPECT_EQ(sent("PUT /v1/me"), 0u);

  // Surrounding whitespace, U+3000 and the newline included, is trimmed before sending; the phone
  // goes through untouched.
  json s = ok("app_auth_profile", json{{"displayName", "\u3000 " + forty + " \n"}, {"phone", "13800000000"}});
  auto put = fake.requests("PUT /v1/me");
  ASSERT_EQ(put.size(), 1u);
  // The body always asks to complete onboarding and carries the trimmed name.
  EXPECT_EQ(put[0].body, json({{"completeOnboarding", true}, {"displayName", forty}, {"phone", "13800000000"}}).dump());
  EXPECT_EQ(put[0].header("Authorization"), "Bearer " + usable_session()->token);
  EXPECT_EQ(s["user"]["displayName"], forty);
  EXPECT_EQ(s["user"]["phone"], "13800000000");
  EXPECT_EQ(usable_session()->profile["displayName"], forty);
  EXPECT_EQ(auth->last_check_at, kNow);

  // The phone is passed on as given, null when missing.
  ok("app_auth_profile", json{{"displayName", "a"}});
  // A missing phone is sent as null, and a number is sent as a number.
  EXPECT_EQ(json::parse(fake.requests("PUT /v1/me").back().body)["phone"], nullptr);
  ok("app_auth_profile", json{{"displayName", "a"}, {"phone", 12}});
  EXPECT_EQ(json::parse(fake.requests("PUT /v1/me").back().body)["phone"], 12);
}

TEST_F(SignIn, SurveyPassesItsAnswersOnUnchecked) {
  sign_in();
  // Answers go out as given, and the answer's user shows the survey done.
  json s = ok("app_auth_survey", json{{"merchantType", "studio"}, {"discoverySource", json::array({"friend"})}});
  EXPECT_EQ(fake.requests("POST /v1/me/survey").back().body,
            R"({"discoverySource":["friend"],"merchantType":"studio"})");
  EXPECT_EQ(s["user"]["surveyCompleted"], true);
  ok("app_auth_survey");
  // With no answers both members are sent as null.
  EXPECT_EQ(fake.requests("POST /v1/me/survey").back().body, R"({"discoverySource":null,"merchantType":null})");
}

TEST_F(SignIn, ProfileAndSurveyFailures) {
  struct Case {
    const char* what;
    Reply reply;
    const char* error;
  } cases[] = {
      {"dropped", dropped(), "资料未保存，请联网重试"},
      {"422", Reply::json("{}", 422), "资料未保存，请检查手机号及必填信息"},
      {"not JSON", Reply::text("ok"), "资料响应无效"},
      {"other user", Reply::json(R"({"user":{"id":"u2"}})"), "账号资料身份不一致"},
      {"no user", Reply::json(R"({"ok":true})"), "账号资料身份不一致"},
  };
  sign_in();
  for (const char* route : {"PUT /v1/me", "POST /v1/me/survey"}) {
    // "PU" picks the PUT /v1/me route, so profile and survey run through the same failure table.
    const std::string action = route[0] == 'P' && route[1] == 'U' ? "app_auth_profile" : "app_auth_survey";
    for (const auto& c : cases) {
      fake.script_once(route, c.reply);
      EXPECT_EQ(err(action, json{{"displayName", "店主"}}), c.error) << route << " " << c.what;
      // Each failure leaves the stored profile, still the display name from sign_in, unchanged.
      EXPECT_EQ(usable_session()->profile["displayName"], "店主") << route << " " << c.what;
    }
  }
  // A 401 from either route signs out with the expired-session text.
  fake.script_once("POST /v1/me/survey", Reply::json("{}", 401));
  EXPECT_EQ(err("app_auth_survey"), "登录已过期，请重新扫码");
  EXPECT_FALSE(usable_session());
  EXPECT_EQ(owner(), "");
}

// ---- app_auth_logout --------------------------------------------------------------------------

TEST_F(SignIn, LogoutRevokesAtTheBackendAndSignsOut) {
  sign_in();
  const std::string token = usable_session()->token;
  // A pending attempt set by hand, so logout can be seen clearing it.
  auth->attempt = product_auth::LoginAttempt{kTail, kTail, "https://login.maker.test/oidc/auth", kNow + 1000};
  EXPECT_EQ(ok("app_auth_logout"), json({{"connected", false}}));
  auto logout = fake.requests("POST /v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  // Logout sends the bearer token and an empty body, and the fake then treats that token as
  // revoked.
  EXPECT_EQ(logout[0].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(logout[0].body, "");
  EXPECT_FALSE(fake.token_valid(token));
  EXPECT_FALSE(usable_session());
  EXPECT_EQ(owner(), "");
  EXPECT_FALSE(auth->attempt);
  // Signing out resets the check time to 0 and drops the attempt.
  EXPECT_EQ(auth->last_check_at, 0);

  // Signed out already: no request, the same answer.
  EXPECT_EQ(ok("app_auth_logout"), json({{"connected", false}}));
  EXPECT_EQ(sent("POST /v1/auth/logout"), 1u);
}

TEST_F(SignIn, LogoutAnswers) {
  // A transport failure and a 5xx keep the session and check time; a 401 and a 204 both end the
  // session.
  struct Case {
    const char* what;
    Reply reply;
    const char* error;  // nullptr: signed out
  } cases[] = {
      {"dropped", dropped(), "退出尚未完成，请联网重试"},
      {"500", Reply::json("{}", 500), "服务端尚未确认退出，请重试"},
      {"401", Reply::json("{}", 401), nullptr},
      {"204", Reply::text("", 204), nullptr},
  };
  for (const auto& c : cases) {
    sign_in();
    fake.script_once("POST /v1/auth/logout", c.reply);
    auto r = act("app_auth_logout");
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      EXPECT_TRUE(usable_session()) << c.what;
      EXPECT_EQ(auth->last_check_at, kNow) << c.what;
      // A second logout, with the fake's normal answer, clears the session, so the next round's
      // sign_in starts signed out.
      ok("app_auth_logout");
    } else {
      EXPECT_TRUE(r.ok()) << c.what;
    }
    // Every round ends signed out, whether directly or through the retry.
    EXPECT_FALSE(usable_session()) << c.what;
  }
}

}  // namespace
