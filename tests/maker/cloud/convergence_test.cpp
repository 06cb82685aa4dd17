// Two clients of one product user against one backend: whatever they do, after quiet passes
// both workspaces and the backend hold the same copies and one more pass moves nothing.
#include <gtest/gtest.h>

#include <random>

#include "maker/cloud/conflicts.hpp"
#include "maker/cloud/sync_client.hpp"

namespace {

using base::json;
using cloud::RecordKey;
using cloudtest::Client;

class TwoClients : public cloudtest::OneClientTest {
 protected:
  Client b{fake, "u1"};

  static json rule(const std::string& id, const std::string& name) {
    return {{"id", id}, {"accountId", "live-1"}, {"name", name}, {"enabled", true}};
  }
  static void resolve(Client& c, const RecordKey& key, const std::string& choice) {
    auto r = cloud::resolve_action(*c.state, {{"kind", key.kind}, {"accountId", key.account}, {"id", key.id},
                                              {"choice", choice}});
    ASSERT_TRUE(r.ok()) << r.error();
  }
  static std::vector<RecordKey> open_conflicts(Client& c) {
    auto db = c.state->db->lock();
    std::vector<RecordKey> out;
    auto rows = cloud::list_conflicts(db->conn(), c.user(), 1000).value();
    for (auto& row : rows) out.push_back(row.key);
    return out;
  }
  // The cloud copies of a client's live records, by key.
  static std::map<RecordKey, json> copies(Client& c) {
    auto db = c.state->db->lock();
    std::map<RecordKey, json> out;
    auto gathered = cloud::collect_local_records(db->conn()).value();
    for (auto& [kind, copy] : gathered) {
      out[{std::string(kind), copy["accountId"], copy["id"]}] = copy;
    }
    return out;
  }
  std::map<RecordKey, json> backend_copies() {
    std::map<RecordKey, json> out;
    for (auto& [key, record] : fake.sync_records("u1")) {
      if (!record.deleted) out[{std::get<0>(key), std::get<1>(key), std::get<2>(key)}] = record.data;
    }
    return out;
  }
  // Passes until both are quiet (resolving what is left by taking the cloud's side), then checks
  // that all three agree and that one more pass moves nothing.
  void settle() {
    for (int round = 0; round < 10; ++round) {
      for (Client* c : {&a, &b}) {
        for (const RecordKey& key : open_conflicts(*c)) resolve(*c, key, "cloud");
        c->ok_pass();
      }
    }
    for (Client* c : {&a, &b}) {
      auto r = c->ok_pass();
      EXPECT_EQ(r.to_json(), json::parse(R"({"conflicts":0,"downloaded":0,"uploaded":0})"));
    }
    auto expected = backend_copies();
    for (Client* c : {&a, &b}) {
      auto got = copies(*c);
      ASSERT_EQ(got.size(), expected.size());
      for (auto& [key, copy] : expected) {
        ASSERT_TRUE(got.count(key)) << key.kind << "/" << key.id;
        EXPECT_TRUE(base::json_equal(got[key], copy)) << got[key] << " vs " << copy;
      }
    }
  }
};

TEST_F(TwoClients, EditsDeletionsAndClashes) {
  a.live_shop("live-1");
  for (const char* id : {"r1", "r2", "r3", "r4"}) a.put("rules", rule(id, "first"));
  EXPECT_EQ(a.ok_pass().uploaded, 5);
  EXPECT_EQ(b.ok_pass().downloaded, 5);
  EXPECT_EQ((*b.get("accounts", "live-1", "live-1"))["status"], "unverified");

  // Edits and deletions on both sides, and one record edited on both.
  b.put("rules", rule("r1", "b"));
  b.remove("rules", "live-1", "r2");
  a.put("rules", rule("r1", "a"));
  a.put("rules", rule("r5", "new"));
  a.remove("rules", "live-1", "r4");
  a.ok_pass();
  auto rb = b.ok_pass();
  EXPECT_EQ(rb.conflicts, 1);
  EXPECT_EQ(open_conflicts(b), (std::vector<RecordKey>{{"rules", "live-1", "r1"}}));
  // b keeps its own: the next pass sends it over a's version.
  resolve(b, {"rules", "live-1", "r1"}, "local");
  EXPECT_EQ(b.ok_pass().uploaded, 1);
  a.ok_pass();
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "b");
  EXPECT_FALSE(a.get("rules", "live-1", "r2"));

  // A write that loses the race: while b's upload is on its way, a's lands first (409). b then
  // pulls a's copy as a conflict and takes the cloud's side.
  a.put("rules", rule("r3", "a2"));
  b.put("rules", rule("r3", "b2"));
  bool raced = false;
  fake.set_request_hook([&](const fakes::RecordedRequest& r) {
    if (!raced && r.method == "PUT" && r.path.ends_with("/rules/r3") && r.header("Authorization") == "Bearer " + b.session.token) {
      raced = true;
      a.ok_pass();
    }
  });
  auto lost = b.pass();
  fake.set_request_hook({});
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "云端有新修改，正在重新核对；两端数据均已保留");
  EXPECT_EQ(b.ok_pass().conflicts, 1);
  resolve(b, {"rules", "live-1", "r3"}, "cloud");
  EXPECT_EQ((*b.get("rules", "live-1", "r3"))["name"], "a2");
  settle();
  EXPECT_EQ(backend_copies().size(), 4u);  // the shop, r1, r3, r5
}

TEST_F(TwoClients, SeededRandomInterleaving) {
  a.live_shop("live-1");
  a.ok_pass();
  b.ok_pass();
  std::mt19937 random(20);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 120; ++step) {
    Client& c = pick(2) ? a : b;
    const std::string id = "r" + std::to_string(pick(6));
    switch (pick(5)) {
      case 0:
      case 1:
        c.put("rules", rule(id, "v" + std::to_string(step)));
        break;
      case 2:
        c.remove("rules", "live-1", id);
        break;
      case 3: {
        auto r = c.pass();
        // A lost race is the only failure two honest clients can see.
        if (!r.ok()) {
          EXPECT_EQ(r.error(), "云端有新修改，正在重新核对；两端数据均已保留");
        }
        break;
      }
      default:
        for (const RecordKey& key : open_conflicts(c)) resolve(c, key, pick(2) ? "local" : "cloud");
        break;
    }
  }
  settle();
}

}  // namespace
