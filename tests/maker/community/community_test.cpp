// The forum client against the fake maker's backend and the in-memory keyring: the three
// credential states, the identity test, connecting, the old clear-text row, the requests each
// action sends and the outcome texts.
#include <gtest/gtest.h>

#include "base/lock_order.hpp"
#include "core/state.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/community/community.hpp"
#include "net/http.hpp"
#include "store/database.hpp"
#include "support/state.hpp"

namespace {

using base::json;
using fakes::Reply;
using Session = std::optional<product_auth::Session>;

// The single item of earlier builds, and user u1's own.
constexpr const char* kItem = "community-session";
// Items of other users follow the same pattern, "community-session:" followed by the product user
// id, as the u2 and u3 checks below build it.
constexpr const char* kU1Item = "community-session:u1";

// Each test gets a fresh fake backend, an in-memory keyring, a state whose database reads and
// writes through that keyring, and a product session for u1 that the fake accepts. A test switches
// users by reassigning `session` and switches databases by reassigning `state`.
class Forum : public ::testing::Test {
 protected:
  Forum()
      : keyring(std::make_shared<fakes::MemorySecretStore>()),
        state(support::make_state({.keyring = keyring})),
        backend(maker::Backend::create(net::Client::create({}).value(), fake.config()).value()) {
    product_token = fake.issue_token("u1");
    // The expiry of 0 and the empty object are passed as they stand; the Authorization checks
    // below compare against `product_token`, so the same token is kept in its own field.
    session = product_auth::Session{product_token, "u1", 0, json::object()};
    // A keyring call under the store lock would stall every other action.
    keyring->on_call([](const std::string&, const std::string&) {
      // This hook runs on every keyring call. A failure is recorded by EXPECT and the test carries
      // on, so one bad call marks the test without hiding the checks that follow.
      EXPECT_FALSE(base::lock_order::store_lock_held());
    });
  }

  base::Result<json> run(std::string_view action, const json& payload = json::object()) {
    // The Community is rebuilt on every call from the current `state` pointer and `backend`. A
    // reassigned `state` therefore takes effect on the next action, and `session.reset()` makes
    // the action run with no product session at all.
    return community::run_action(community::Community{state.get(), &backend}, session, action, payload);
  }
  // Forum requests sent (everything but /v1/me).
  std::size_t forum_requests() {
    std::size_t n = 0;
    // Each match adds the bool as 1, so /v1/me lookups are left out of the count.
    for (const auto& r : fake.requests()) n += r.path.starts_with("/v1/forum/");
    return n;
  }
  // This builds the clear-text table of earlier builds in the current state's database.
  // CHECK(id=1) limits it to a single row. With nullopt the table is left empty; with a value,
  // even an empty one, that single row is inserted.
  void make_old_table(std::optional<std::string> token) {
    auto guard = state->db->lock();
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(guard->conn()
                    .exec("CREATE TABLE community_session (id INTEGER PRIMARY KEY CHECK(id=1), token TEXT NOT NULL)")
                    .ok());
    if (token) {
      auto q = guard->conn().query_once("INSERT INTO community_session (id, token) VALUES (1, ?1)");
      q->bind(1, *token);
      ASSERT_TRUE(q->run().ok());
    }
  }
  // This returns 0 once the action has moved the row into the keyring and 1 while it is still
  // there.
  std::int64_t old_rows() {
    auto guard = state->db->lock();
    auto q = guard->conn().query_once("SELECT count(*) FROM community_session");
    EXPECT_TRUE(q->step().value_or(false));
    return q->column_int64(0);
  }

  // `fake` must stay declared before `backend`. Members are built in declaration order, and the
  // initializer of `backend` reads `fake.config()`.
  fakes::FakeMaker fake;
  std::shared_ptr<fakes::MemorySecretStore> keyring;
  std::shared_ptr<service::State> state;
  maker::Backend backend;
  std::string product_token;
  Session session;
};

TEST_F(Forum, NoItemUsesTheProductSessionWithTheIdentityTest) {
  // No forum item exists yet, so status is answered through the product session after the /v1/me
  // identity test.
  base::Result<json> status = run("community_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["connected"], true);
  EXPECT_EQ((*status)["user"]["id"], "u1");
  EXPECT_EQ((*status)["session"], nullptr);  // the answer has none

  // Empty category and q are still written into the query, as `category=&q=`.
  base::Result<json> list = run("community_list", json{{"category", ""}, {"q", ""}});
  ASSERT_TRUE(list.ok()) << list.error();
  auto sent = fake.requests();
  // At least three requests are expected: the /v1/me of status, then the /v1/me and the forum
  // request of the list.
  ASSERT_GE(sent.size(), 3u);
  // /v1/me before the forum request, both with the product token.
  EXPECT_EQ(sent[sent.size() - 2].path, "/v1/me");
  EXPECT_EQ(sent.back().target, "/v1/forum/posts?limit=20&category=&q=");
  EXPECT_EQ(sent.back().header("Authorization"), "Bearer " + product_token);

  // The backend says the token belongs to someone else, or names nobody: no forum request.
  const std::size_t before = forum_requests();
  // Four kinds of answer are tried: another user's id, a numeric id, a null user, and no user
  // field at all. Each one must fail all three actions.
  for (json me : {json{{"user", {{"id", "u2"}}}}, json{{"user", {{"id", 1}}}}, json{{"user", nullptr}}, json::object()}) {
    fake.script("GET /v1/me", Reply::json(me.dump()));
    EXPECT_EQ(run("community_list").error(), community::kIdentityMismatch) << me.dump();
    EXPECT_EQ(run("community_status").error(), community::kIdentityMismatch) << me.dump();
    EXPECT_EQ(run("community_post", json{{"id", "p1"}}).error(), community::kIdentityMismatch);
  }
  // Twelve failed actions sent no forum request, so the identity test runs before the forum call.
  EXPECT_EQ(forum_requests(), before);

  // Without a product session there is no credential at all.
  fake.clear("GET /v1/me");
  // Clearing the script returns /v1/me to the fake's normal answer. Without a session, status
  // reports not connected instead of an error.
  session.reset();
  EXPECT_EQ(*run("community_status"), (json{{"connected", false}}));
  EXPECT_EQ(run("community_list").error(), community::kConnectFirst);
}

TEST_F(Forum, ConnectStoresOnlyAfterTheBackendAcceptedAndDisconnectStopsTheProductToken) {
  const std::string forum_token = fake.issue_token("forum-9");
  // Malformed: 45 characters, or missing.
  EXPECT_EQ(run("community_connect", json{{"token", forum_token.substr(1)}}).error(), community::kBadToken);
  // A missing token gets the length message rather than kBadToken.
  EXPECT_EQ(run("community_connect", json::object()).error(), "token 不能为空且不能超过 100 字节");
  // Well-formed but unknown to the backend: 401, nothing stored.
  std::string unknown = forum_token;
  // Changing the last character to a letter it was not keeps the token's form. The result is still
  // not one the fake issued, so the backend answers 401.
  unknown.back() = unknown.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(run("community_connect", json{{"token", unknown}}).error(), community::kExpired);
  // `peek` gives nullopt when there is no item; a failed connect writes nothing, not even an empty
  // item.
  EXPECT_FALSE(keyring->peek(kU1Item));

  // Trimmed and stored; the forum identity may differ from the product user.
  base::Result<json> connected = run("community_connect", json{{"token", "  " + forum_token + "\u3000"}});
  ASSERT_TRUE(connected.ok()) << connected.error();
  EXPECT_EQ((*connected)["user"]["id"], "forum-9");
  EXPECT_EQ(keyring->peek(kU1Item), forum_token);

  // Connected: the forum token goes, without the identity test.
  const std::size_t me_before = fake.requests("GET /v1/me").size();
  ASSERT_TRUE(run("community_list").ok());
  EXPECT_EQ(fake.requests("GET /v1/me").size(), me_before);
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + forum_token);

  // Disconnected: an empty item; the product session no longer serves.
  EXPECT_EQ(*run("community_disconnect"), (json{{"connected", false}}));
  // Disconnect writes an empty item instead of erasing it. An empty item means disconnected and
  // blocks the product-session fallback, while a missing item lets the product session serve.
  EXPECT_EQ(keyring->peek(kU1Item), "");
  const std::size_t sent = fake.requests().size();
  EXPECT_EQ(*run("community_status"), (json{{"connected", false}}));
  EXPECT_EQ(run("community_list").error(), community::kConnectFirst);
  // Neither action sent any request once the empty item was there.
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(Forum, KeyringFailures) {
  // With the keyring locked, all three actions fail before the network: the credential is read
  // first, so the fake sees nothing.
  keyring->set_mode(fakes::MemorySecretStore::Mode::locked);
  for (const char* action : {"community_status", "community_disconnect", "community_list"}) {
    EXPECT_EQ(run(action).error(), community::kCannotReadState) << action;
  }
  EXPECT_TRUE(fake.requests().empty());

  keyring->set_mode(fakes::MemorySecretStore::Mode::available);
  // Reads work but writes fail. Connect is refused with kCannotSave, even though the backend
  // accepted the token, and no item appears.
  keyring->fail_writes(true);
  EXPECT_EQ(run("community_disconnect").error(), community::kCannotClear);
  EXPECT_EQ(run("community_connect", json{{"token", fake.issue_token("f")}}).error(), community::kCannotSave);
  EXPECT_FALSE(keyring->peek(kU1Item));
}

TEST_F(Forum, OldClearTextRowMovesToTheKeyring) {
  const std::string forum_token = fake.issue_token("forum-7");
  struct Case {
    std::optional<std::string> row;     // none: a table without its row
    std::optional<std::string> item;    // what the keyring holds afterwards
    bool connected;
  } cases[] = {
      {forum_token, forum_token, true},
      {"", "", false},                  // disconnected stays disconnected
      {std::nullopt, std::nullopt, true},  // nothing to move: the product session serves
  };
  for (const auto& c : cases) {
    // A fresh state gives each case a new database. The keyring is shared, so the single item is
    // erased by hand.
    state = support::make_state({.keyring = keyring});
    keyring->erase(kItem);
    make_old_table(c.row);
    base::Result<json> status = run("community_status");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ((*status)["connected"], c.connected);
    // The row moves into the single item of earlier builds, not into u1's own item. With no row,
    // the item stays absent and connected comes from the product session.
    EXPECT_EQ(keyring->peek(kItem), c.item);
    EXPECT_EQ(old_rows(), 0);
  }

  // A keyring that refuses the write keeps the row and reports the state as unreadable.
  state = support::make_state({.keyring = keyring});
  keyring->erase(kItem);
  make_old_table(forum_token);
  keyring->fail_writes(true);
  EXPECT_EQ(run("community_status").error(), community::kCannotReadState);
  // The row survives a refused write, and the retry below then completes the move.
  EXPECT_EQ(old_rows(), 1);
  keyring->fail_writes(false);
  ASSERT_TRUE(run("community_status").ok());
  EXPECT_EQ(old_rows(), 0);
  EXPECT_EQ(keyring->peek(kItem), forum_token);
}

// One machine, two product users: each has the forum credential of their own, and the single
// item of earlier builds serves only the user it can be shown to belong to.
TEST_F(Forum, TheCredentialIsEachProductUsersOwn) {
  const std::string forum_token = fake.issue_token("forum-9");
  // u1 connects, so the token is stored under u1's own item.
  ASSERT_TRUE(run("community_connect", json{{"token", forum_token}}).ok());
  EXPECT_EQ(keyring->peek(kU1Item), forum_token);

  // u2 signs in on the same machine: the product session serves, never u1's forum token.
  const std::string u2_token = fake.issue_token("u2");
  // Only the session changes; the keyring still holds u1's forum token.
  session = product_auth::Session{u2_token, "u2", 0, json::object()};
  base::Result<json> status = run("community_status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ((*status)["user"]["id"], "u2");
  ASSERT_TRUE(run("community_list").ok());
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + u2_token);
  // u2's disconnect is u2's.
  ASSERT_TRUE(run("community_disconnect").ok());
  // u2's disconnect writes an empty item under u2 and leaves u1's token untouched.
  EXPECT_EQ(keyring->peek("community-session:u2"), "");
  EXPECT_EQ(keyring->peek(kU1Item), forum_token);

  // The single item of an earlier build, as the backend attributes its token.
  const std::string old_u1 = fake.issue_token("u1");
  struct Case {
    const char* what;
    std::string user;
    std::optional<std::string> old_item;
    // An empty bearer stands for the product token. "none" means the list must fail with
    // kConnectFirst.
    std::string bearer;                   // what the list request carries
    std::optional<std::string> own_item;  // the user's item afterwards
    std::optional<std::string> old_after;  // the single item afterwards
  } cases[] = {
      {"u1's token, taken over by u1", "u1", old_u1, old_u1, old_u1, std::nullopt},
      {"u1's token, not used for u3", "u3", old_u1, "", std::nullopt, old_u1},
      {"a forum account's token, not attributable", "u3", forum_token, "", std::nullopt, forum_token},
      {"empty: disconnected stays disconnected", "u3", "", "none", std::nullopt, ""},
  };
  // Each case starts with no own items for u1 or u3, plants the single item if one is given, and
  // signs in as the case's user with a new product token. In the first case u1's token moves into
  // u1's item and the single item is removed. In the others the single item stays as it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    keyring->erase(kU1Item);
    keyring->erase("community-session:u3");
    if (c.old_item) keyring->put(kItem, *c.old_item);
    const std::string product = fake.issue_token(c.user);
    session = product_auth::Session{product, c.user, 0, json::object()};
    base::Result<json> list = run("community_list");
    if (c.bearer == "none") {
      EXPECT_EQ(list.error(), community::kConnectFirst);
    } else {
      ASSERT_TRUE(list.ok()) << list.error();
      EXPECT_EQ(fake.requests().back().header("Authorization"),
                "Bearer " + (c.bearer.empty() ? product : c.bearer));
    }
    EXPECT_EQ(keyring->peek("community-session:" + c.user), c.own_item);
    EXPECT_EQ(keyring->peek(kItem), c.old_after);
    // The single item is erased so the next case starts without it.
    keyring->erase(kItem);
  }
}

// The single item of an earlier build holds someone else's token: it is shown to the backend once
// per user, and again only after a lookup the backend did not answer.
TEST_F(Forum, AnEarlierBuildsItemIsLookedUpOncePerUser) {
  // The token belongs to forum-9, so its lookup never matches the signed-in user.
  const std::string old_token = fake.issue_token("forum-9");
  keyring->put(kItem, old_token);
  // This counts only the /v1/me requests that carry the old token, which leaves out the identity
  // tests made with the product token.
  auto lookups = [&] {
    std::size_t n = 0;
    for (const auto& r : fake.requests("GET /v1/me")) n += r.header("Authorization") == "Bearer " + old_token;
    return n;
  };
  // The next /v1/me the fake sees is cut off, so that lookup goes unanswered.
  fake.script_once("GET /v1/me", fakes::FakeMaker::cut_off());
  ASSERT_TRUE(run("community_list").ok());
  EXPECT_EQ(lookups(), 1u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run("community_list").ok());
  // Four lists made two lookups: one unanswered and one retry. The retry was answered with
  // forum-9, so no further lookups followed.
  EXPECT_EQ(lookups(), 2u);
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer " + product_token);

  // Another user of the machine gets a lookup of their own.
  session = product_auth::Session{fake.issue_token("u2"), "u2", 0, json::object()};
  ASSERT_TRUE(run("community_list").ok());
  ASSERT_TRUE(run("community_list").ok());
  // A second user costs exactly one more lookup over two lists, and the item is kept because it
  // still belongs to neither user.
  EXPECT_EQ(lookups(), 3u);
  EXPECT_EQ(keyring->peek(kItem), old_token);
}

// Each case traces the payload to the query string. `limit=20` always comes first, followed by
// category, q and before. A space becomes + and & becomes %26. UTF-8 bytes and ~ are
// percent-encoded while * is kept. Values that are not text go as their JSON text, so null gives
// "null", and 42 and "42" give the same query.
TEST_F(Forum, ListQueryEncoding) {
  struct Case {
    json payload;
    std::string query;
  } cases[] = {
      {json::object(), "limit=20"},
      {{{"category", ""}, {"q", ""}}, "limit=20&category=&q="},
      {{{"q", "a b&c"}}, "limit=20&q=a+b%26c"},
      {{{"before", 42}, {"category", "help"}, {"q", ""}}, "limit=20&category=help&q=&before=42"},
      {{{"before", nullptr}}, "limit=20&before=null"},
      {{{"before", "42"}}, "limit=20&before=42"},
      {{{"q", "相机~*"}}, "limit=20&q=%E7%9B%B8%E6%9C%BA%7E*"},
      {{{"category", {{"a", 1}}}}, "limit=20&category=%7B%22a%22%3A1%7D"},
  };
  for (const auto& c : cases) EXPECT_EQ(community::list_path(c.payload), "/v1/forum/posts?" + c.query) << c.payload.dump();
}

// Lengths from 1 to 160 pass: 160 'a' passes and 161 fails. An empty id or a number gets the
// length message. '/', '%', '?' and non-ASCII text are refused, as are "." and "..", but "..."
// passes.
TEST_F(Forum, RecordIds) {
  struct Case {
    json id;
    const char* error;  // nullptr: valid
  } cases[] = {
      {"3f2a-9c:b@x_y.z", nullptr},
      {"  p1 ", nullptr},
      {std::string(160, 'a'), nullptr},
      {std::string(161, 'a'), "id 不能为空且不能超过 160 字节"},
      {"", "id 不能为空且不能超过 160 字节"},
      {5, "id 不能为空且不能超过 160 字节"},
      {"a/b", community::kBadRecordId},
      {"..", community::kBadRecordId},
      {".", community::kBadRecordId},
      {"a%2fb", community::kBadRecordId},
      {"a?b", community::kBadRecordId},
      {"帖子", community::kBadRecordId},
      {"...", nullptr},
  };
  for (const auto& c : cases) {
    base::Result<std::string> id = community::validate_record_id(json{{"id", c.id}}, "id");
    if (c.error == nullptr) {
      EXPECT_TRUE(id.ok()) << c.id.dump();
    } else {
      ASSERT_FALSE(id.ok()) << c.id.dump();
      EXPECT_EQ(id.error(), c.error) << c.id.dump();
    }
  }
  // Refused before any forum request.
  const std::size_t before = forum_requests();
  EXPECT_EQ(run("community_post", json{{"id", ".."}}).error(), community::kBadRecordId);
  EXPECT_EQ(run("community_comments", json{{"postId", "a/b"}}).error(), community::kBadRecordId);
  EXPECT_EQ(run("community_comment_remove", json{{"postId", "p"}, {"id", "."}}).error(), community::kBadRecordId);
  EXPECT_EQ(forum_requests(), before);
}

TEST_F(Forum, PostsAndCommentsRoundTrip) {
  const std::string other_token = fake.issue_token("u2");
  base::Result<json> created = run("community_create", json{{"id", "p1"}, {"title", "镜头"}, {"body", "求推荐"},
                                                            {"category", "help"}, {"authorName", "阿栗"}, {"extra", 1}});
  ASSERT_TRUE(created.ok()) << created.error();
  EXPECT_EQ((*created)["post"]["version"], 1);
  EXPECT_EQ((*created)["post"]["mine"], true);
  auto posted = fake.requests("POST /v1/forum/posts");
  ASSERT_EQ(posted.size(), 1u);
  // The body has exactly five text fields in sorted key order; `extra` is dropped.
  EXPECT_EQ(posted[0].body, R"({"authorName":"阿栗","body":"求推荐","category":"help","id":"p1","title":"镜头"})");

  // Missing or non-text fields go as empty texts.
  ASSERT_TRUE(run("community_create", json{{"id", "p2"}, {"title", 3}}).ok());
  EXPECT_EQ(fake.requests("POST /v1/forum/posts").back().body,
            R"({"authorName":"","body":"","category":"","id":"p2","title":""})");

  base::Result<json> updated = run("community_update", json{{"id", "p1"}, {"title", "镜头2"}, {"expectedVersion", 1}});
  ASSERT_TRUE(updated.ok()) << updated.error();
  EXPECT_EQ((*updated)["post"]["version"], 2);
  // An update sends body, category, expectedVersion and title, without id or authorName.
  EXPECT_EQ(fake.requests("PUT /v1/forum/posts/p1").back().body,
            R"({"body":"","category":"","expectedVersion":1,"title":"镜头2"})");
  // Version 1 is stale now that p1 is at 2, so the fake answers 409.
  EXPECT_EQ(run("community_update", json{{"id", "p1"}, {"expectedVersion", 1}}).error(), community::kChanged);
  EXPECT_EQ(fake.requests("PUT /v1/forum/posts/p1").back().body,
            R"({"body":"","category":"","expectedVersion":1,"title":""})");
  EXPECT_EQ(run("community_remove", json{{"id", "p1"}}).error(), community::kChanged);  // expectedVersion null
  EXPECT_EQ(fake.requests("DELETE /v1/forum/posts/p1").back().body, R"({"expectedVersion":null})");

  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(run("community_comment", json{{"postId", "p1"}, {"id", "c" + std::to_string(i)}, {"body", "好"}}).ok());
  }
  base::Result<json> page = run("community_comments", json{{"postId", "p1"}});
  ASSERT_TRUE(page.ok()) << page.error();
  EXPECT_EQ((*page)["comments"].size(), 3u);
  // Negative, fractional, text and null values of `after` all become 0.
  for (json after : {json(-1), json(2.5), json("10"), json(nullptr)}) {
    ASSERT_TRUE(run("community_comments", json{{"postId", "p1"}, {"after", after}}).ok());
    EXPECT_EQ(fake.requests().back().target, "/v1/forum/posts/p1/comments?after=0") << after.dump();
  }
  // The largest 64-bit unsigned value passes through unchanged.
  ASSERT_TRUE(run("community_comments", json{{"postId", "p1"}, {"after", json(18446744073709551615ull)}}).ok());
  EXPECT_EQ(fake.requests().back().target, "/v1/forum/posts/p1/comments?after=18446744073709551615");

  base::Result<json> post = run("community_post", json{{"id", "p1"}});
  ASSERT_TRUE(post.ok());
  EXPECT_EQ((*post)["post"]["commentCount"], 3);

  // Another author: 403 on every change.
  session = product_auth::Session{other_token, "u2", 0, json::object()};
  EXPECT_EQ(run("community_update", json{{"id", "p1"}, {"expectedVersion", 2}}).error(), community::kNotAuthor);
  EXPECT_EQ(run("community_comment_remove", json{{"postId", "p1"}, {"id", "c0"}}).error(), community::kNotAuthor);
  EXPECT_EQ((*run("community_post", json{{"id", "p1"}}))["post"]["mine"], false);
  EXPECT_EQ(run("community_post", json{{"id", "nope"}}).error(), community::kNotFound);

  session = product_auth::Session{product_token, "u1", 0, json::object()};
  ASSERT_TRUE(run("community_comment_remove", json{{"postId", "p1"}, {"id", "c0"}}).ok());
  // Back as u1 with the current version 2, removal succeeds and the fake no longer holds p1.
  ASSERT_TRUE(run("community_remove", json{{"id", "p1"}, {"expectedVersion", 2}}).ok());
  EXPECT_TRUE(fake.forum_post("p1").is_null());
  EXPECT_EQ(run("community_frobnicate").error(), community::kUnknownAction);
}

// Each reply is scripted for the list request. The /v1/me identity test before it gets the fake's
// normal answer.
TEST_F(Forum, OutcomeTexts) {
  struct Case {
    Reply reply;
    std::string error;
  } cases[] = {
      {Reply::json("{}", 401), community::kExpired},
      {Reply::json("{}", 403), community::kNotAuthor},
      {Reply::json("{}", 404), community::kNotFound},
      {Reply::json("{}", 409), community::kChanged},
      {Reply::json("{}", 500), "社区请求未完成（500），请检查输入后重试"},
      {Reply::json("{}", 302), "社区请求未完成（302），请检查输入后重试"},
      {Reply::json(""), community::kNotJson},
      {Reply::text("ok", 204), community::kNotJson},
      {fakes::FakeMaker::cut_off(), community::kNoAnswer},
  };
  for (auto& c : cases) {
    fake.script("GET /v1/forum/posts", c.reply);
    base::Result<json> r = run("community_list");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // No outcome text may carry the product token.
    EXPECT_EQ(r.error().find(product_token), std::string::npos);
  }
}

}  // namespace
