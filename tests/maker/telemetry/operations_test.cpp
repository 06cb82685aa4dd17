// Operation telemetry: the queued event, what is never recorded, the interface's own events and
// the upload in batches against the fake maker's backend.
#include <gtest/gtest.h>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/product_auth/session.hpp"
#include "maker/telemetry/operations.hpp"
#include "net/http.hpp"
#include "store/database.hpp"

namespace {

using base::json;
using fakes::Reply;
using telemetry::Operation;

constexpr std::int64_t kNow = 1'700'000'000'000;

// The operation is user "u1", action "send_text", ok false, 1234 ms, account "shop-1" and a
// target. ok false becomes outcome "failure". send_text is no banner action, so the target is
// dropped, and the event holds exactly eight keys.
TEST(OperationEvent, FieldsOfTheQueuedEvent) {
  base::FixedClock clock(kNow);
  // ScopedClock installs the fixed clock for the rest of this test, which is why occurredAt equals
  // kNow.
  base::ScopedClock scoped(clock);
  json e = telemetry::operation_event({"u1", "send_text", false, 1234, "shop-1", "ignored"}, "0.1.2");
  EXPECT_EQ(e["accountId"], "shop-1");
  EXPECT_EQ(e["action"], "send_text");
  EXPECT_EQ(e["appVersion"], "0.1.2");
  EXPECT_EQ(e["durationMs"], 1234);
  EXPECT_EQ(e["occurredAt"], kNow);
  EXPECT_EQ(e["outcome"], "failure");
  EXPECT_EQ(e["targetId"], nullptr);  // not a banner event
  ASSERT_TRUE(e["id"].is_string());
  const std::string id = e["id"];
  // These checks describe a lowercase version-4 UUID: 36 characters, the version digit '4' at
  // index 14, and no uppercase hex letters.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
  EXPECT_EQ(e.size(), 8u);
  // A second call gives a different id, so each call draws a fresh one.
  EXPECT_NE(telemetry::operation_event({"u1", "x", true, 0, "", {}}, "0.1.2")["id"], e["id"]);

  struct Case {
    std::int64_t duration;
    std::int64_t recorded;
  } durations[] = {{0, 0}, {86'400'000, 86'400'000}, {86'400'001, 86'400'000}, {2 * 86'400'000, 86'400'000}, {-3, 0}};
  for (const auto& c : durations) {
    EXPECT_EQ(telemetry::operation_event({"u1", "x", true, c.duration, "", {}}, "0.1.2")["durationMs"], c.recorded);
  }
  // An empty account string is recorded as JSON null, not as "".
  EXPECT_EQ(telemetry::operation_event({"u1", "x", true, 0, "", {}}, "0.1.2")["accountId"], nullptr);
  EXPECT_EQ(telemetry::operation_event({"u1", "x", true, 0, "", {}}, "0.1.2")["outcome"], "success");
}

// For the banner actions listed here, the target is kept only when it has 1 to 80 characters and
// none of the rejected kinds seen below (space, '.', non-ASCII). Otherwise, or when absent, it
// becomes "home-banner". Other actions record null even when a target is given.
TEST(OperationEvent, BannerEventsAlwaysNameATarget) {
  struct Case {
    std::string name;
    std::optional<std::string> target;
    json recorded;
  } cases[] = {
      {"banner_click", "spring-2026_A", "spring-2026_A"},
      {"banner_impression", std::string(80, 'b'), std::string(80, 'b')},
      {"banner_impression", std::string(81, 'b'), "home-banner"},
      {"banner_impression", "a b", "home-banner"},
      {"banner_impression", "春", "home-banner"},
      {"banner_impression", "a.b", "home-banner"},
      {"banner_impression", "", "home-banner"},
      {"banner_save", std::nullopt, "home-banner"},
      {"page_home", "spring", nullptr},
      {"send_text", "spring", nullptr},
  };
  for (const auto& c : cases) {
    // Streaming the name and target tells which case failed.
    EXPECT_EQ(telemetry::operation_event({"u1", c.name, true, 0, "", c.target}, "0.1.2")["targetId"], c.recorded)
        << c.name << " " << c.target.value_or("<none>");
  }
}

class Telemetry : public ::testing::Test {
 protected:
  Telemetry() {
    // ":memory:" gives every fixture a fresh, empty database.
    db = std::make_shared<store::Database>(store::open_database(":memory:").value());
    state.db = db;
    state.secrets = keyring;
    // The session tokens share the same memory keyring as state.secrets.
    state.session_tokens = std::make_shared<product_auth::SessionTokens>(keyring);
    state.client = net::Client::create({}).value();
    // The backend takes state.client, so it is built after the client, against the fake maker's
    // config.
    backend = std::make_unique<maker::Backend>(maker::Backend::create(state.client, fake.config()).value());
  }

  // `user` signed in with a token the fake knows.
  void sign_in(const std::string& user) {
    // The token is one the fake accepts, and the expiry lies one day after kNow.
    product_auth::Session s{fake.issue_token(user), user, kNow + 86'400'000, json::object()};
    ASSERT_TRUE(product_auth::save_session(state, s).ok());
    auto guard = db->lock();
    // The workspace owner is switched to the same user under the database lock.
    ASSERT_TRUE(workspace::switch_owner(guard->conn(), user, {}).ok());
  }
  void record(const std::string& user, const std::string& name, const std::string& account = "") {
    // Every recorded event here succeeds in 5 ms; an empty account stands for none.
    ASSERT_TRUE(telemetry::record_operation_event(*db, {user, name, true, 5, account, {}}, "0.1.2").ok());
  }
  // The actions queued for a user, in queue order.
  std::vector<std::string> queued(const std::string& user) {
    std::vector<std::string> out;
    auto guard = db->lock();
    // This ensure call lets the query run even when no event has been recorded yet.
    EXPECT_TRUE(telemetry::ensure_operation_outbox(guard->conn()).ok());
    auto q = guard->conn().query_once("SELECT body FROM operation_outbox WHERE user_id=?1 ORDER BY rowid");
    q->bind(1, user);
    while (q->step().value_or(false)) {
      auto body = base::parse(q->column_text(0));
      // A row whose body does not parse shows as "<not json>", so the list still has one entry per
      // row.
      out.push_back(body.ok() ? (*body)["action"].get<std::string>() : "<not json>");
    }
    return out;
  }
  // The upload reports nothing itself; its effects are read from the fake and from the queue.
  void upload() { telemetry::upload_pending_events(state, *backend); }
  std::vector<std::string> names(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["action"]);
    return out;
  }

  // clock and scoped are declared before every other member, so the fixed clock is already
  // installed when the constructor body and sign_in run.
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  std::shared_ptr<fakes::MemorySecretStore> keyring = std::make_shared<fakes::MemorySecretStore>();
  std::shared_ptr<store::Database> db;
  service::State state;
  std::unique_ptr<maker::Backend> backend;
};

// Nothing is queued with no user or an account beginning "demo-" ("demo-" alone counts).
// "shop-demo-1", where demo- is not at the start, is queued, and so is an event with no account.
TEST_F(Telemetry, NothingIsQueuedWithoutAUserOrForADemoShop) {
  record("", "send_text", "shop-1");
  record("u1", "send_text", "demo-shop");
  record("u1", "send_text", "demo-");
  record("u1", "send_text", "shop-demo-1");
  record("u1", "rule_run");
  EXPECT_EQ(queued(""), std::vector<std::string>{});
  EXPECT_EQ(queued("u1"), (std::vector<std::string>{"send_text", "rule_run"}));
}

TEST_F(Telemetry, AppEventsOfTheInterface) {
  // The call answers {"ok":true} even without a session, but queues nothing.
  EXPECT_EQ(telemetry::record_app_event(state, json{{"name", "page_home"}}, "0.1.2").value(), json({{"ok", true}}));
  EXPECT_EQ(queued(""), std::vector<std::string>{});  // no session: nothing queued

  sign_in("u1");
  // These nine names are accepted once signed in, each with the same targetId.
  for (const char* name : {"banner_impression", "page_home", "page_chat", "page_orders", "page_items",
                           "page_devices", "page_rental", "page_rules", "page_accounts"}) {
    EXPECT_EQ(telemetry::record_app_event(state, json{{"name", name}, {"targetId", "b-1"}}, "0.1.2").value(),
              json({{"ok", true}}));
  }
  // An unknown name, a name in the wrong case, a non-string name, a missing name and a non-object
  // payload all give the same error.
  for (json payload : {json{{"name", "page_forum"}}, json{{"name", "PAGE_HOME"}}, json{{"name", 1}},
                       json::object(), json::array()}) {
    auto r = telemetry::record_app_event(state, payload, "0.1.2");
    ASSERT_FALSE(r.ok()) << payload;
    EXPECT_EQ(r.error(), "未知统计事件");
  }
  auto guard = db->lock();
  auto q = guard->conn().query_once("SELECT body FROM operation_outbox ORDER BY rowid");
  std::vector<json> bodies;
  while (q->step().value_or(false)) bodies.push_back(json::parse(q->column_text(0)));
  // Exactly nine rows: the call before sign-in and the five rejected payloads added none.
  ASSERT_EQ(bodies.size(), 9u);
  // Only banner_impression keeps the payload's targetId.
  EXPECT_EQ(bodies[0]["targetId"], "b-1");
  EXPECT_EQ(bodies[1]["targetId"], nullptr);  // page_home whatever the payload says
  // App events carry no duration, success and no account, whatever the payload holds.
  for (const auto& b : bodies) {
    EXPECT_EQ(b["durationMs"], 0);
    EXPECT_EQ(b["outcome"], "success");
    EXPECT_EQ(b["accountId"], nullptr);
  }
}

// 120 events go out as 50, 50 and 20. The fourth call finds the queue empty, which the count of
// three POSTs below confirms.
TEST_F(Telemetry, UploadsOldestFirstInBatchesOfFifty) {
  sign_in("u1");
  for (int i = 0; i < 120; ++i) record("u1", "e" + std::to_string(i));
  upload();
  upload();
  upload();
  upload();  // nothing left: no request
  EXPECT_EQ(fake.batches(), (std::vector<std::size_t>{50, 50, 20}));
  auto sent = names(fake.events());
  ASSERT_EQ(sent.size(), 120u);
  for (int i = 0; i < 120; ++i) EXPECT_EQ(sent[i], "e" + std::to_string(i));
  EXPECT_TRUE(queued("u1").empty());

  auto posts = fake.requests("POST /v1/events");
  ASSERT_EQ(posts.size(), 3u);
  // The bearer token is the one stored by sign_in.
  EXPECT_EQ(posts[0].header("Authorization"), "Bearer " + product_auth::load_session(state).value()->token);
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  json first = json::parse(posts[0].body);
  // The body's only key is "events".
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(first["events"][0]["appVersion"], "0.1.2");
}

TEST_F(Telemetry, OnlyAcceptedIdsLeaveTheQueue) {
  sign_in("u1");
  for (int i = 0; i < 6; ++i) record("u1", "e" + std::to_string(i));
  // The fake answers with the ids of e1 and e4 only, so only those two rows are deleted and the
  // rest keep their order.
  fake.accept_events([](const json& e) {
    const std::string a = e["action"];
    return a == "e1" || a == "e4";
  });
  upload();
  EXPECT_EQ(queued("u1"), (std::vector<std::string>{"e0", "e2", "e3", "e5"}));

  // Accepted values of another type, and answers without a usable `accepted`, delete nothing.
  std::vector<json> ids;
  {
    auto guard = db->lock();
    auto q = guard->conn().query_once("SELECT id FROM operation_outbox ORDER BY rowid");
    while (q->step().value_or(false)) ids.emplace_back(std::string(q->column_text(0)));
  }
  // Four replies: accepted entries that are an array and an object instead of id strings, accepted
  // as a single string, no accepted key, and a top-level array. None of them removes a row.
  for (const std::string& body : {json{{"accepted", json::array({json::array({ids[0]}), json{{"id", ids[1]}}})}}.dump(),
                                  json{{"accepted", ids[0]}}.dump(), std::string(R"({"ok":true})"),
                                  std::string("[]")}) {
    fake.script_once("POST /v1/events", Reply::json(body));
    upload();
    EXPECT_EQ(queued("u1").size(), 4u) << body;
  }
  // The next upload offers the rest again, first in line.
  fake.accept_events({});
  upload();
  EXPECT_TRUE(queued("u1").empty());
  const std::vector<json> all = fake.events();
  // The last four events sent are the leftovers, in their original order.
  EXPECT_EQ(names(std::vector<json>(all.end() - 4, all.end())),
            (std::vector<std::string>{"e0", "e2", "e3", "e5"}));
}

TEST_F(Telemetry, FailedUploadsDeleteNothing) {
  sign_in("u1");
  record("u1", "a");
  record("u1", "b");
  Reply drop = fakes::FakeMaker::cut_off();
  // A 500 that lists accepted ids, a 401, a non-JSON text and a cut connection each send a
  // request, four in all, yet keep both rows.
  for (Reply reply : {Reply::json(R"({"accepted":[]})", 500), Reply::json("{}", 401), Reply::text("ok"), drop}) {
    fake.script_once("POST /v1/events", reply);
    upload();
    EXPECT_EQ(queued("u1").size(), 2u) << reply.status;
  }
  EXPECT_EQ(fake.requests("POST /v1/events").size(), 4u);
}

TEST_F(Telemetry, EachUsersQueueStaysApart) {
  record("u1", "one");
  record("u2", "two");
  record("u2", "three");
  // With no session no request is made at all, although rows exist for two users.
  upload();  // nobody signed in
  EXPECT_TRUE(fake.requests("POST /v1/events").empty());

  sign_in("u2");
  upload();
  // Only u2's rows are sent; u1's row stays queued under u1.
  EXPECT_EQ(names(fake.events()), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(queued("u1"), std::vector<std::string>{"one"});
  EXPECT_TRUE(queued("u2").empty());
}

// A body that is not JSON could never be sent; it no longer holds back the rest.
TEST_F(Telemetry, AnUnreadableQueuedEventIsDroppedAndTheRestGoes) {
  sign_in("u1");
  record("u1", "before");
  {
    auto guard = db->lock();
    // The unparsable body sits between two good events, in rowid order.
    ASSERT_TRUE(guard->conn().exec("INSERT INTO operation_outbox VALUES('u1','broken','{not json')").ok());
  }
  record("u1", "after");
  upload();
  // The broken row is deleted, and the events on both sides of it are sent in order.
  EXPECT_EQ(names(fake.events()), (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(queued("u1").empty());
}

}  // namespace
