// The sync pass against the fake maker's backend: the request wrapper, the page checks, the
// apply rules, and the upload with its plan, cap and answers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "maker/cloud/conflicts.hpp"
#include "maker/cloud/sync_client.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::json;
using cloud::RecordKey;
using cloudtest::Client;
using cloudtest::cloud_record;
using fakes::Reply;

class Pass : public cloudtest::OneClientTest {
 protected:
  // Serves one page of `records` to the next GET /v1/sync.
  void serve_page(json records, json next = 1, json more = false) {
    fake.script_once("GET /v1/sync", Reply::json(json{{"records", std::move(records)}, {"nextCursor", std::move(next)},
                                                      {"hasMore", std::move(more)}}
                                                     .dump()));
  }
  std::string pass_error() {
    auto r = a.pass();
    return r.ok() ? "<ok>" : r.error();
  }
};

TEST_F(Pass, RequestWrapperAndIdentity) {
  struct Case {
    const char* route;
    Reply reply;
    const char* error;
  } cases[] = {
      {"GET /v1/me", fakes::FakeMaker::cut_off(), "网络暂不可用，数据已保留，联网后自动重试"},
      {"GET /v1/me", Reply::text("<html>", 401), "登录已过期或撤销，请重新登录"},
      {"GET /v1/me", Reply::text("", 200), "云端响应无效"},
      {"GET /v1/me", Reply::json(R"({"user":{"id":"u2"}})"), "云端身份校验失败"},
      {"GET /v1/me", Reply::json(R"({"user":{"id":"u1"}})", 201), "云端身份校验失败"},
      {"GET /v1/me", Reply::json(R"({"user":{"id":1}})"), "云端身份校验失败"},
      {"GET /v1/sync", Reply::json("{}", 401), "登录已过期或撤销，请重新登录"},
      {"GET /v1/sync", Reply::json(R"({"error":1})", 500), "读取云端失败（500）"},
      {"GET /v1/sync", Reply::text("<html>", 500), "云端响应无效"},
      {"GET /v1/sync", Reply::json(R"({"records":{},"nextCursor":1,"hasMore":false})"), "云端同步响应无效"},
      {"GET /v1/sync", Reply::json(R"({"records":[],"nextCursor":1.5,"hasMore":false})"), "云端游标无效"},
      {"GET /v1/sync", Reply::json(R"({"records":[],"nextCursor":"1","hasMore":false})"), "云端游标无效"},
      {"GET /v1/sync", Reply::json(R"({"records":[],"nextCursor":-1,"hasMore":false})"), "云端游标无效"},
      {"GET /v1/sync", Reply::json(R"({"records":[],"nextCursor":1})"), "云端分页无效"},
      {"GET /v1/sync", Reply::json(R"({"records":[],"nextCursor":0,"hasMore":true})"), "云端分页未前进"},
  };
  for (auto& c : cases) {
    fake.script_once(c.route, c.reply);
    EXPECT_EQ(pass_error(), c.error) << c.route;
    fake.clear(c.route);
  }
  // Every request carried the bearer token; the first pass of the user pulled from 0.
  auto pages = fake.requests("GET /v1/sync");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages[0].query, "after=0&limit=200");
  EXPECT_EQ(pages[0].header("Authorization"), "Bearer " + a.session.token);

  // An equal cursor ends the pull when no page follows; nothing to send, nothing counted.
  serve_page(json::array(), 0, false);
  auto r = a.ok_pass();
  EXPECT_EQ(r.to_json(), json::parse(R"({"conflicts":0,"downloaded":0,"uploaded":0})"));
  EXPECT_EQ(a.cursor(), 0);
}

// A pulled record this client refuses is set aside with its reason: the rest of its page applies
// and the cursor moves on, so one bad record holds back no later change; the pass still ends with
// the refusal's text. A failure of the store itself still rolls the whole page back.
TEST_F(Pass, ARefusedRecordIsSetAsideAndTheRestOfItsPageApplies) {
  a.live_shop("live-1");
  auto rule = [](const char* id, json version) {
    return cloud_record("rules", "live-1", id, std::move(version), {{"id", id}, {"accountId", "live-1"}});
  };
  struct Case {
    json third;
    const char* error;
  } cases[] = {
      {rule("r3", 0), "云端版本无效"},
      {rule("r3", 1.0), "云端版本无效"},
      {rule("r3", -2), "云端版本无效"},
      {rule("r3", "2"), "云端版本无效"},
      {cloud_record("rules", "demo-1", "r3", 1, {{"id", "r3"}, {"accountId", "demo-1"}}), "云端记录类型或编号无效"},
      {cloud_record("rules", "live-1", "..", 1, {{"id", ".."}, {"accountId", "live-1"}}), "云端记录类型或编号无效"},
      {cloud_record("rules", "live-1", "r3", 1, {{"id", "r4"}, {"accountId", "live-1"}}), "云端记录身份不一致"},
      {cloud_record("rules", "live-1", "r3", 1, nullptr), "云端记录身份不一致"},
      {cloud_record("accounts", "demo-shop", "demo-shop", 0, {{"id", "demo-shop"}, {"accountId", "demo-shop"}, {"mode", "demo"}}),
       "云端记录类型或编号无效"},
      {cloud_record("accounts", "live-1", "live-1", 1, {{"id", "live-1"}, {"accountId", "live-1"}, {"mode", "demo"}}),
       "云端店铺模式无效"},
      {cloud_record("rentalDevices", "live-1", "d1", 1,
                    {{"id", "d1"}, {"accountId", "live-1"}, {"photoData", "data:image/jpeg;base64,AAAA"}}),
       "云端记录内容无效"},
      {cloud_record("items", "live-1", "i1", 1, {{"id", "i1"}, {"accountId", "live-1"}, {"title", std::string(70'000, 'x')}}),
       "云端记录内容无效"},
  };
  std::int64_t cursor = 0;
  for (const auto& c : cases) {
    const std::string what = c.third.dump().substr(0, 100);
    serve_page(json::array({rule("r1", 1), c.third, rule("r2", 1)}), ++cursor);
    EXPECT_EQ(pass_error(), c.error) << what;
    EXPECT_TRUE(a.get("rules", "live-1", "r1")) << what;
    EXPECT_TRUE(a.get("rules", "live-1", "r2")) << what;
    EXPECT_EQ(a.cursor(), cursor) << what;
    const json listed = cloud::set_aside_info(*a.state).value();
    const json expected{{"accountId", c.third["accountId"]}, {"id", c.third["id"]}, {"kind", c.third["kind"]},
                        {"reason", c.error}, {"side", "cloud"}};
    EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << what << " " << listed.dump();
  }
  // Kept out of the store: the shop is still live, no device or item came in.
  EXPECT_EQ((*a.get("accounts", "live-1", "live-1"))["mode"], "live");
  EXPECT_FALSE(a.get("rentalDevices", "live-1", "d1"));
  EXPECT_FALSE(a.get("items", "live-1", "i1"));
  EXPECT_FALSE(a.get("accounts", "demo-shop", "demo-shop"));

  // A later version the client takes applies and is no longer listed; the next pass succeeds.
  serve_page(json::array({cloud_record("rules", "live-1", "r3", 2, {{"id", "r3"}, {"accountId", "live-1"}})}), ++cursor);
  EXPECT_EQ(a.ok_pass().downloaded, 1);
  const json after = cloud::set_aside_info(*a.state).value();
  for (const json& entry : after)
    EXPECT_FALSE(entry["accountId"] == "live-1" && entry["id"] == "r3") << entry.dump();

  // A kind that does not sync is passed over silently.
  serve_page(json::array({rule("r4", 1), cloud_record("staff", "live-1", "s", 1, {{"id", "s"}}), json("odd"), rule("r5", 1)}),
             ++cursor);
  auto r = a.ok_pass();
  EXPECT_EQ(r.downloaded, 2);
  EXPECT_EQ(a.cursor(), cursor);

  // A stored state that cannot be read is this machine's failure, not the record's: the page is
  // rolled back with its cursor and nothing is set aside.
  {
    auto db = a.state->db->lock();
    ASSERT_TRUE(db->conn().exec("UPDATE user_sync_state SET payload='{broken' WHERE id='r1'").ok());
  }
  const std::size_t listed_before = cloud::set_aside_info(*a.state).value().size();
  serve_page(json::array({rule("r6", 1), rule("r1", 2)}), cursor + 1);
  EXPECT_EQ(pass_error(), "同步记录损坏");
  EXPECT_FALSE(a.get("rules", "live-1", "r6"));
  EXPECT_EQ(a.cursor(), cursor);
  EXPECT_EQ(cloud::set_aside_info(*a.state).value().size(), listed_before);
}

// A record whose cloud version this client set aside (cursor moved past it) and that the seller
// also changed here: its write could only be refused, so it stays here and every later record
// still goes, on this pass and the ones after it. A version the client takes is judged again.
TEST_F(Pass, ASetAsideRecordChangedHereHoldsUpNoLaterRecord) {
  a.live_shop("live-1");
  a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "base"}});
  a.ok_pass();
  fake.put_sync_record("u1", "rules", "live-1", "r1",
                       json{{"id", "r1"}, {"accountId", "live-1"}, {"name", std::string(70'000, 'x')}});
  a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "local"}});
  a.put("rules", {{"id", "r2"}, {"accountId", "live-1"}, {"name", "later"}});
  EXPECT_EQ(pass_error(), "云端记录内容无效");  // told once, on the pass that met it
  EXPECT_TRUE(fake.sync_records("u1").count({"rules", "live-1", "r2"}));

  a.put("sessions", {{"id", "s1"}, {"accountId", "live-1"}});
  EXPECT_EQ(a.ok_pass().uploaded, 1);
  EXPECT_TRUE(fake.sync_records("u1").count({"sessions", "live-1", "s1"}));
  EXPECT_EQ(fake.requests("PUT /v1/accounts/live-1/rules/r1").size(), 1u);  // its first upload only
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "local");
  const json listed = cloud::set_aside_info(*a.state).value();
  EXPECT_EQ(listed, json::parse(R"([{"accountId":"live-1","id":"r1","kind":"rules",
                                     "reason":"云端记录内容无效","side":"cloud"}])"));

  // The cloud's next version is one this client takes: both sides changed, so a conflict.
  fake.put_sync_record("u1", "rules", "live-1", "r1", json{{"id", "r1"}, {"accountId", "live-1"}, {"name", "cloud"}});
  auto r = a.ok_pass();
  EXPECT_EQ(r.conflicts, 1);
  EXPECT_TRUE(cloud::set_aside_info(*a.state).value().empty());
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "local");
}

// Another process writing to the same database file while a page is applied: the page waits for
// the write lock as every other write does, then applies with its cursor; a lock held past the
// wait ends the pass with the store's text for a busy database, nothing applied.
TEST(PassOnAFile, APageWaitsForAnotherProcessThatWrites) {
  base::FixedClock clock{cloudtest::kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  support::TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  Client a{fake, "u1", path};
  a.live_shop("live-1");
  a.ok_pass();
  fake.put_sync_record("u1", "rules", "live-1", "r1", json{{"id", "r1"}, {"accountId", "live-1"}, {"name", "cloud"}});

  auto other = store::open_database(path).value();
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; INSERT INTO meta(key,value) VALUES('other','1')").ok());
  const auto cursor = a.cursor();
  support::set_busy_timeout(*a.state->db, 100);
  const auto outlasted = a.pass();
  ASSERT_FALSE(outlasted.ok());
  EXPECT_EQ(outlasted.error(), store::kDatabaseBusy);
  EXPECT_FALSE(a.get("rules", "live-1", "r1"));
  EXPECT_EQ(a.cursor(), cursor);
  support::set_busy_timeout(*a.state->db, 5000);

  auto pass = std::async(std::launch::async, [&] { return a.pass(); });
  ASSERT_EQ(pass.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout)
      << "the page did not wait for the write lock";
  ASSERT_TRUE(other->exec("COMMIT").ok());
  const auto r = pass.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->downloaded, 1);
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "cloud");
  EXPECT_GT(a.cursor().value_or(0), 0);
}

// The pass's own commits do not wait for the disk, and it folds the log back itself while it
// uploads: however it ends, every later commit of the program is synced and folded as before.
TEST(PassOnAFile, LeavesLaterCommitsAsDurableAsBefore) {
  base::FixedClock clock{cloudtest::kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  support::TempDir dir;
  Client a{fake, "u1", dir.file("assistant.sqlite3")};
  const auto settings = [&] {
    auto db = a.state->db->lock();
    auto q = db->conn().query_once("PRAGMA wal_autocheckpoint").value();
    EXPECT_TRUE(q.step().value());
    return std::pair(store::synchronous_level(db->conn()).value(), q.column_int64(0));
  };
  const auto before = settings();
  ASSERT_EQ(before, std::pair(2, std::int64_t{1000}));
  a.live_shop("live-1");
  for (int i = 0; i < 450; ++i) a.put("rules", {{"id", "r" + std::to_string(i)}, {"accountId", "live-1"}});
  EXPECT_EQ(a.ok_pass().uploaded, 451);
  EXPECT_EQ(settings(), before);

  for (int i = 0; i < 450; ++i) a.put("rules", {{"id", "r" + std::to_string(i)}, {"accountId", "live-1"}, {"name", "改"}});
  fake.script_once("PUT /v1/accounts/live-1/rules/r50", Reply::json("{}", 500));
  EXPECT_EQ(a.pass().error(), "保存云端失败（500）");
  EXPECT_EQ(settings(), before);
}

TEST_F(Pass, AnOwnerSwitchDuringARequestWritesNothing) {
  serve_page(json::array({cloud_record("rules", "live-1", "r1", 1, {{"id", "r1"}, {"accountId", "live-1"}})}), 3);
  fake.set_request_hook([&](const fakes::RecordedRequest& r) {
    if (r.path != "/v1/sync") return;
    auto db = a.state->db->lock();
    ASSERT_TRUE(workspace::switch_owner(db->conn(), "u2", {}).ok());
  });
  EXPECT_EQ(pass_error(), "账号已切换，停止本次同步");
  fake.set_request_hook({});
  auto db = a.state->db->lock();
  EXPECT_FALSE(store::find_record(db->conn(), "rules", "live-1", "r1").value());
  EXPECT_FALSE(cloud::read_cursor(db->conn(), "u1").value());
}

// Rules a to e, each from a prepared local record, state and outbox.
TEST_F(Pass, ApplyRules) {
  const RecordKey key{"rules", "live-1", "r1"};
  const json remote_data{{"id", "r1"}, {"accountId", "live-1"}, {"name", "cloud"}, {"extra", 1}};
  const json remote_copy{{"id", "r1"}, {"accountId", "live-1"}, {"name", "cloud"}};
  const json agreed{{"id", "r1"}, {"accountId", "live-1"}, {"name", "old"}};
  const json edited{{"id", "r1"}, {"accountId", "live-1"}, {"name", "edited"}};
  struct Case {
    const char* what;
    std::optional<json> local;        // the stored record
    std::optional<std::pair<std::int64_t, json>> state;
    std::optional<std::string> outbox;
    std::int64_t version;
    bool deleted;
    // Expected:
    bool changed;
    bool conflict;
    std::optional<std::int64_t> state_version;  // none: no state row
    std::optional<json> local_after;
  } cases[] = {
      {"older than agreed", edited, std::pair{5, agreed}, {}, 4, false, false, false, 5, edited},
      {"a: alike", remote_copy, std::pair{1, agreed}, {}, 2, false, false, false, 2, remote_copy},
      {"a: both absent", {}, {}, {}, 3, true, false, false, 3, {}},
      {"b: version step, local edit stays", edited, std::pair{1, remote_copy}, {}, 2, false, false, false, 2, edited},
      {"c: our lost upload", edited, std::pair{1, agreed}, remote_copy.dump(), 2, false, false, false, 2, edited},
      {"d: both changed", edited, std::pair{1, agreed}, {}, 2, false, false, true, 1, edited},
      {"d: local without state", edited, {}, {}, 2, false, false, true, {}, edited},
      {"d: deleted remotely, edited here", edited, std::pair{1, agreed}, {}, 2, true, false, true, 1, edited},
      {"e: unchanged here", agreed, std::pair{1, agreed}, {}, 2, false, true, false, 2, remote_copy},
      {"e: new here", {}, {}, {}, 1, false, true, false, 1, remote_copy},
      {"e: same version, new content", agreed, std::pair{2, agreed}, {}, 2, false, true, false, 2, remote_copy},
      {"e: deleted remotely", agreed, std::pair{1, agreed}, {}, 2, true, true, false, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto db = a.state->db->lock();
      ASSERT_TRUE(db->conn().exec("DELETE FROM records; DELETE FROM user_sync_state; DELETE FROM user_sync_outbox;"
                           "DELETE FROM user_sync_conflicts")
                      .ok());
      if (c.local) {
        json stored = *c.local;
        stored["localOnly"] = "keep";
        ASSERT_TRUE(store::put_record(db->conn(), "rules", "live-1", "r1", stored).ok());
      }
      if (c.state) {
        ASSERT_TRUE(cloud::save_sync_state(db->conn(), "u1", key, c.state->first, c.state->second).ok());
      }
      if (c.outbox) {
        ASSERT_TRUE(cloud::write_outbox(db->conn(), "u1", key, *c.outbox).ok());
      }
      json remote = cloud_record("rules", "live-1", "r1", c.version, c.deleted ? json() : remote_data, c.deleted);
      auto applied = cloud::apply_remote_record(db->conn(), "u1", remote);
      ASSERT_TRUE(applied.ok()) << applied.error();
      EXPECT_EQ(*applied, c.changed);
    }
    EXPECT_EQ(a.conflict_of(key).has_value(), c.conflict);
    auto state = a.state_of(key);
    EXPECT_EQ(state ? std::optional(state->version) : std::nullopt, c.state_version);
    auto local = a.get("rules", "live-1", "r1");
    ASSERT_EQ(local.has_value(), c.local_after.has_value());
    if (local && c.local) {
      EXPECT_EQ(local->value("localOnly", ""), "keep");  // local-only fields survive
    }
    if (!c.conflict && !c.changed && c.outbox) {
      EXPECT_FALSE(a.outbox_of(key));
    }
    if (local) local->erase("localOnly");
    if (local) {
      EXPECT_EQ(*local, *c.local_after);
    }
  }
}

TEST_F(Pass, PulledShops) {
  auto shop = [](std::int64_t version, json extra = json::object()) {
    json data{{"id", "live-7"}, {"accountId", "live-7"}, {"mode", "live"}, {"name", "七"}, {"avatarUrl", "a.png"}};
    data.update(extra);
    return cloud_record("accounts", "live-7", "live-7", version, data);
  };
  // New and without credentials: unverified.
  serve_page(json::array({shop(1)}), 1);
  a.ok_pass();
  auto stored = a.get("accounts", "live-7", "live-7");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["status"], "unverified");
  EXPECT_EQ((*stored)["accountId"], "live-7");

  // With a credentials row the local status stays; a dropped cloud field goes, local ones stay.
  {
    auto db = a.state->db->lock();
    json local = *stored;
    local["status"] = "online";
    local["color"] = "mint";
    ASSERT_TRUE(store::put_record(db->conn(), "accounts", "live-7", "live-7", local).ok());
    ASSERT_TRUE(cloud::save_sync_state(db->conn(), "u1", {"accounts", "live-7", "live-7"}, 1,
                                       cloud::filter_cloud_fields("accounts", local)).ok());
    ASSERT_TRUE(store::store_sealed_credentials(db->conn(), "live-7", "sealed").ok());
  }
  json dropped = shop(2);
  dropped["data"].erase("avatarUrl");
  serve_page(json::array({dropped}), 2);
  a.ok_pass();
  stored = a.get("accounts", "live-7", "live-7");
  EXPECT_EQ((*stored)["status"], "online");
  EXPECT_EQ((*stored)["color"], "mint");
  EXPECT_FALSE(stored->contains("avatarUrl"));

  // A pulled deletion removes the shop and its credentials row.
  serve_page(json::array({cloud_record("accounts", "live-7", "live-7", 3, nullptr, true)}), 3);
  EXPECT_EQ(a.ok_pass().downloaded, 1);
  EXPECT_FALSE(a.get("accounts", "live-7", "live-7"));
  auto db = a.state->db->lock();
  EXPECT_FALSE(store::read_credentials(db->conn(), "live-7").value());
}

TEST_F(Pass, UploadPlanAndRequests) {
  a.live_shop("live-1");
  a.put("rules", {{"id", "r9"}, {"accountId", "live-1"}, {"name", "nine"}});
  a.put("rules", {{"id", "r10"}, {"accountId", "live-1"}, {"name", "ten"}});
  a.put("rules", {{"id", "R1"}, {"accountId", "live-1"}, {"name", "upper"}});
  a.put("sessions", {{"id", "s1"}, {"accountId", "live-1"}});
  a.put("chatSettings", {{"id", "live-1"}, {"accountId", "live-1"}, {"sound", true}});
  auto r = a.ok_pass();
  EXPECT_EQ(r.uploaded, 6);
  std::vector<std::string> order;
  for (const auto& req : fake.requests()) {
    if (req.method == "PUT") order.push_back(req.path);
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "/v1/accounts/live-1/accounts/live-1", "/v1/accounts/live-1/chatSettings/live-1",
                       "/v1/accounts/live-1/rules/R1", "/v1/accounts/live-1/rules/r10",
                       "/v1/accounts/live-1/rules/r9", "/v1/accounts/live-1/sessions/s1"}));
  EXPECT_EQ(fake.requests("PUT /v1/accounts/live-1/rules/r9")[0].body,
            R"({"data":{"accountId":"live-1","id":"r9","name":"nine"},"expectedVersion":0})");
  // The writes are safe to repeat, so the whole pass keeps to one connection.
  for (const auto& req : fake.requests()) EXPECT_EQ(req.connection, fake.requests()[0].connection) << req.path;

  // A local-only change sends nothing; a cloud field change goes with the agreed version.
  a.live_shop("live-1", {{"status", "risk"}});
  a.put("rules", {{"id", "r9"}, {"accountId", "live-1"}, {"name", "nine!"}});
  EXPECT_EQ(a.ok_pass().uploaded, 1);
  auto second = fake.requests("PUT /v1/accounts/live-1/rules/r9");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(json::parse(second[1].body)["expectedVersion"], 1);
  EXPECT_EQ(a.state_of({"rules", "live-1", "r9"})->version, 2);

  // A deletion goes as DELETE with its body, then never again.
  a.remove("rules", "live-1", "r10");
  EXPECT_EQ(a.ok_pass().uploaded, 1);
  auto deleted = fake.requests("DELETE /v1/accounts/live-1/rules/r10");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].body, R"({"data":null,"expectedVersion":1})");
  EXPECT_TRUE(a.state_of({"rules", "live-1", "r10"})->payload.is_null());
  EXPECT_EQ(a.ok_pass().uploaded, 0);

  // The shop record gone: every record of it goes as a deletion, the shop's own included.
  a.remove("accounts", "live-1", "live-1");
  EXPECT_EQ(a.ok_pass().uploaded, 5);
  EXPECT_EQ(fake.sync_records("u1").at({"sessions", "live-1", "s1"}).deleted, true);
}

TEST_F(Pass, UploadAnswers) {
  a.live_shop("live-1");
  EXPECT_EQ(a.ok_pass().uploaded, 1);
  const std::string route = "PUT /v1/accounts/live-1/rules/r1";
  struct Case {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::json(R"({"record":{"version":3}})", 201), "<ok>"},
      {Reply::text("", 204), "云端响应无效"},
      {Reply::json("{}", 200), "云端版本无效"},
      {Reply::json(R"({"record":{"version":1.0}})", 200), "云端版本无效"},
      {Reply::json(R"({"error":1})", 500), "保存云端失败（500）"},
      {Reply::json(R"({"error":1})", 202), "保存云端失败（202）"},
      {Reply::json(R"({"error":1})", 409), "云端有新修改，正在重新核对；两端数据均已保留"},
  };
  int n = 0;
  for (const auto& c : cases) {
    a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "v" + std::to_string(++n)}});
    fake.script_once(route, c.reply);
    EXPECT_EQ(pass_error(), c.error);
    if (std::string(c.error) == "<ok>") {
      EXPECT_EQ(a.state_of({"rules", "live-1", "r1"})->version, 3);
      EXPECT_FALSE(a.outbox_of({"rules", "live-1", "r1"}));
    } else {
      // The copy sent is kept as the unconfirmed upload.
      EXPECT_EQ(json::parse(*a.outbox_of({"rules", "live-1", "r1"}))["name"], "v" + std::to_string(n));
    }
  }
}

TEST_F(Pass, AFailedUploadIsSettledByThePullOfTheSameContent) {
  a.live_shop("live-1");
  a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "mine"}});
  // The write reaches the backend, but its answer is lost.
  fake.set_request_hook([&](const fakes::RecordedRequest& r) {
    if (r.method == "PUT" && r.path.ends_with("/r1")) {
      fake.put_sync_record("u1", "rules", "live-1", "r1", json{{"id", "r1"}, {"accountId", "live-1"}, {"name", "mine"}});
    }
  });
  fake.script_once("PUT /v1/accounts/live-1/rules/r1", Reply::json("{}", 409));
  EXPECT_EQ(pass_error(), "云端有新修改，正在重新核对；两端数据均已保留");
  fake.set_request_hook({});
  auto r = a.ok_pass();  // rule c: no conflict, the state takes the cloud's version
  EXPECT_EQ(r.conflicts, 0);
  EXPECT_EQ(a.state_of({"rules", "live-1", "r1"})->version, 1);
  EXPECT_FALSE(a.outbox_of({"rules", "live-1", "r1"}));
}

// When a request fails part way through the upload, the records before it are agreed, its own
// copy stays as the unconfirmed upload, and the records after it, never sent, keep the outbox
// rows they had before the pass (here an earlier attempt's, which a later pull may still need).
TEST_F(Pass, AFailedRequestLeavesTheRecordsAfterItAsTheyWere) {
  const auto rule = [](const char* id, const char* name) { return json{{"id", id}, {"accountId", "live-1"}, {"name", name}}; };
  const auto outbox_name = [&](const char* id) -> std::string {
    auto row = a.outbox_of({"rules", "live-1", id});
    return row ? json::parse(*row)["name"].get<std::string>() : "<none>";
  };
  a.live_shop("live-1");
  a.put("rules", rule("r3", "early"));
  fake.script_once("PUT /v1/accounts/live-1/rules/r3", Reply::json("{}", 500));
  EXPECT_EQ(pass_error(), "保存云端失败（500）");
  a.put("rules", rule("r1", "one"));
  a.put("rules", rule("r2", "two"));
  a.put("rules", rule("r3", "late"));
  a.put("rules", rule("r4", "four"));
  fake.script_once("PUT /v1/accounts/live-1/rules/r2", Reply::json("{}", 500));
  EXPECT_EQ(pass_error(), "保存云端失败（500）");
  EXPECT_TRUE(a.state_of({"rules", "live-1", "r1"}));
  EXPECT_EQ(outbox_name("r1"), "<none>");
  EXPECT_EQ(outbox_name("r2"), "two");
  EXPECT_EQ(outbox_name("r3"), "early");
  EXPECT_EQ(outbox_name("r4"), "<none>");
  EXPECT_EQ(fake.requests("PUT /v1/accounts/live-1/rules/r3").size(), 1u);
  EXPECT_TRUE(fake.requests("PUT /v1/accounts/live-1/rules/r4").empty());
  // The next pass sends the rest.
  EXPECT_EQ(a.ok_pass().uploaded, 3);
  for (const char* id : {"r2", "r3", "r4"}) EXPECT_EQ(outbox_name(id), "<none>") << id;
}

// A record over the cap or with an id the paths cannot carry stays here; the others still go and
// the pass ends with the first such text.
TEST_F(Pass, ARecordThatCannotGoHoldsUpNoOther) {
  a.live_shop("live-1");
  const std::string jpeg_prefix = "data:image/jpeg;base64,";
  json device{{"id", "d1"}, {"accountId", "live-1"}, {"name", "cam"}};
  const std::size_t frame = cloud::upload_body(json{{"accountId", "live-1"}, {"id", "d1"}, {"name", "cam"}, {"photoData", ""}}, 0)->size();
  device["photoData"] = std::string(cloud::kMaxUploadBytes + 1 - frame, 'A');
  a.put("rentalDevices", device);
  a.put("rentals", {{"id", "o1"}, {"accountId", "live-1"}});
  a.put("rules", {{"id", "."}, {"accountId", "live-1"}});
  a.put("sessions", {{"id", "s1"}, {"accountId", "live-1"}});
  EXPECT_EQ(pass_error(), "rentalDevices 数据过大，已保留在本机");
  auto stored = fake.sync_records("u1");
  EXPECT_TRUE(stored.count({"rentals", "live-1", "o1"}));
  EXPECT_TRUE(stored.count({"sessions", "live-1", "s1"}));
  EXPECT_FALSE(stored.count({"rentalDevices", "live-1", "d1"}));
  EXPECT_FALSE(a.outbox_of({"rentalDevices", "live-1", "d1"}));
  EXPECT_FALSE(a.outbox_of({"rules", "live-1", "."}));
  for (const auto& req : fake.requests()) EXPECT_EQ(req.path.find("/rules/."), std::string::npos);

  // One byte less: it goes; the rule whose id the cloud cannot take stays here without failing
  // the pass.
  device["photoData"] = std::string(cloud::kMaxUploadBytes - frame, 'A');
  a.put("rentalDevices", device);
  a.ok_pass();
  EXPECT_TRUE(fake.sync_records("u1").count({"rentalDevices", "live-1", "d1"}));
}

// Records whose ids the cloud's rule refuses (an order number with a slash or a space, say) stay
// on this machine: never sent, no failed pass, listed once as kept here for as long as they exist.
TEST_F(Pass, RecordsTheCloudCannotTakeStayLocalAndAreListedOnce) {
  a.live_shop("live-1");
  a.put("orders", {{"id", "31/0001"}, {"accountId", "live-1"}, {"title", "相机"}});
  a.put("orders", {{"id", "31 0002"}, {"accountId", "live-1"}, {"title", "镜头"}});
  a.put("orders", {{"id", "310003"}, {"accountId", "live-1"}, {"title", "三脚架"}});
  a.live_shop("live 2");
  a.put("rules", {{"id", "r1"}, {"accountId", "live 2"}});
  for (int pass = 0; pass < 2; ++pass) {
    const auto r = a.ok_pass();
    EXPECT_EQ(pass == 0 ? 2 : 0, r.uploaded);  // the shop live-1 and its order 310003
    const json listed = cloud::set_aside_info(*a.state).value();
    EXPECT_EQ(listed, json::parse(R"([
      {"accountId":"live 2","id":"live 2","kind":"accounts","reason":"业务记录编号无效","side":"local"},
      {"accountId":"live-1","id":"31 0002","kind":"orders","reason":"业务记录编号无效","side":"local"},
      {"accountId":"live-1","id":"31/0001","kind":"orders","reason":"业务记录编号无效","side":"local"},
      {"accountId":"live 2","id":"r1","kind":"rules","reason":"业务记录编号无效","side":"local"}])"));
  }
  const auto stored = fake.sync_records("u1");
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored.count({"orders", "live-1", "310003"}));
  std::size_t writes = 0;
  for (const auto& req : fake.requests())
    if (req.method == "PUT" || req.method == "DELETE") ++writes;
  EXPECT_EQ(writes, 2u);
  // Gone from here: no longer listed.
  a.remove("orders", "live-1", "31/0001");
  a.ok_pass();
  EXPECT_EQ(cloud::set_aside_info(*a.state).value().size(), 3u);
}

// The confirmation of an upload cut short between its statements (the last one fails here, as
// a kill there would stop it) leaves nothing half-done: once the fault is gone, the record is
// agreed and no upload row stays behind for good.
TEST_F(Pass, AConfirmationCutShortLeavesNoStaleUploadRow) {
  const RecordKey key{"rules", "live-1", "r1"};
  const auto exec = [&](const char* sql) {
    auto db = a.state->db->lock();
    ASSERT_TRUE(db->conn().exec(sql).ok()) << sql;
  };
  a.live_shop("live-1");
  a.ok_pass();
  a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "规则"}});
  exec("CREATE TEMP TRIGGER cut BEFORE DELETE ON main.user_sync_outbox BEGIN SELECT RAISE(ABORT,'cut'); END");
  EXPECT_FALSE(a.pass().ok());
  exec("DROP TRIGGER cut");
  a.ok_pass();
  a.ok_pass();
  EXPECT_FALSE(a.outbox_of(key));
  ASSERT_TRUE(a.state_of(key));
  EXPECT_EQ(a.state_of(key)->version, fake.sync_records("u1").at({"rules", "live-1", "r1"}).version);
}

// An action that asks for the store while the first pass writes or reads a batch gets its turn
// once the hold under way has lasted its slice (kHoldSlice), not after the whole batch: a first
// pass's batch holds up to 200 records. Every step of the batch from the ask on is made to last
// a whole slice, so that the hold must end after it.
TEST_F(Pass, AnActionGetsTheStoreWithinASliceOfABatch) {
  constexpr int kRules = 60;
  struct Case {
    const char* what;
    const char* marker;  // a statement each step of that hold runs once
  } cases[] = {
      {"reading what the records last agreed", "SELECT version,payload FROM user_sync_state"},
      {"writing the outbox rows", "INSERT INTO user_sync_outbox"},
      {"confirming the uploads", "INSERT INTO user_sync_state"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client{fake, "slice-" + std::to_string(++n)};  // a first pass each time
    client.live_shop("live-1");
    for (int i = 0; i < kRules; ++i) client.put("rules", {{"id", "r" + std::to_string(i)}, {"accountId", "live-1"}});

    // The steps of the hold seen so far; at the tenth, an action asks for the store.
    struct Watch {
      const char* marker;
      std::atomic<int> steps{0};
      std::atomic<bool> asking{false};
      std::atomic<bool> granted{false};
      int granted_at = -1;
      std::function<void()> ask;
    } watch{c.marker};
    std::thread action;
    watch.ask = [&] {
      action = std::thread([&] {
        watch.asking = true;
        auto db = client.state->db->lock();
        ASSERT_TRUE(db.ok());
        watch.granted_at = watch.steps.load();
        watch.granted = true;
        ASSERT_TRUE(store::put_record(db->conn(), "drafts", "live-1", "s1",
                                      json{{"id", "s1"}, {"accountId", "live-1"}, {"text", "草稿"}})
                        .ok());
      });
    };
    sqlite3* handle = nullptr;
    {
      auto db = client.state->db->lock();
      handle = db->conn().handle();
    }
    sqlite3_trace_v2(
        handle, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void*, void* sql) -> int {
          auto& w = *static_cast<Watch*>(context);
          const std::string_view text = sql ? static_cast<const char*>(sql) : "";
          if (text.find(w.marker) == std::string_view::npos) return 0;
          if (++w.steps == 10) {
            w.ask();
            while (!w.asking) std::this_thread::yield();
          }
          if (w.asking && !w.granted) std::this_thread::sleep_for(cloud::kHoldSlice);
          return 0;
        },
        &watch);
    client.ok_pass();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    ASSERT_TRUE(action.joinable());
    action.join();
    // The batch had steps left when the action got its turn.
    EXPECT_GE(watch.granted_at, 10);
    EXPECT_LT(watch.granted_at, watch.steps.load());
  }
}

TEST_F(Pass, AnOpenConflictHoldsItsRecord) {
  a.live_shop("live-1");
  a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "base"}});
  a.ok_pass();
  fake.put_sync_record("u1", "rules", "live-1", "r1", json{{"id", "r1"}, {"accountId", "live-1"}, {"name", "cloud"}});
  a.put("rules", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "local"}});
  auto r = a.ok_pass();
  EXPECT_EQ(r.conflicts, 1);
  EXPECT_EQ(r.uploaded, 0);
  EXPECT_EQ(fake.sync_records("u1").at({"rules", "live-1", "r1"}).data["name"], "cloud");
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "local");
  EXPECT_EQ(a.ok_pass().conflicts, 1);
}

}  // namespace
