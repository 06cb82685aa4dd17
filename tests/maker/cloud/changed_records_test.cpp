// The pass reads only what may have moved since the last finished pass: after a change it sends
// exactly the changed records, and whatever happened, a pass that looks at every record right
// after it finds nothing it left behind.
#include <gtest/gtest.h>

#include <random>

#include "maker/cloud/conflicts.hpp"
#include "maker/cloud/sync_client.hpp"
#include "store/changes.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::json;
using cloud::RecordKey;
using cloudtest::Client;

class ChangedRecords : public cloudtest::OneClientTest {
 protected:
  static json order(const std::string& id, const std::string& title) {
    return {{"id", id}, {"accountId", "live-1"}, {"title", title}};
  }
  // The writes the backend got since `from` requests: "METHOD kind/id".
  std::vector<std::string> writes_since(std::size_t from) {
    std::vector<std::string> out;
    const auto requests = fake.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      const auto& r = requests[i];
      if (r.method != "PUT" && r.method != "DELETE") continue;
      out.push_back(r.method + " " + r.path.substr(std::string("/v1/accounts/live-1/").size()));
    }
    return out;
  }
  void exec(const std::string& sql) {
    auto db = a.state->db->lock();
    ASSERT_TRUE(db->conn().exec(sql).ok()) << sql;
  }
  std::string outcome(const base::Result<cloud::PassResult>& r) {
    return r.ok() ? r->to_json().dump() : r.error();
  }
  json set_aside() { return cloud::set_aside_info(*a.state).value(); }
};

TEST_F(ChangedRecords, APassAfterAChangeSendsExactlyTheChangedRecords) {
  a.live_shop("live-1");
  for (int i = 0; i < 40; ++i) a.put("orders", order("o" + std::to_string(i), "订单"));
  a.put("orders", {{"id", "demo-o"}, {"accountId", "demo-studio"}, {"title", "演示"}});
  EXPECT_EQ(a.ok_pass().uploaded, 41);

  std::size_t from = fake.requests().size();
  a.put("orders", order("o7", "改过"));
  a.put("orders", order("o40", "新的"));
  a.remove("orders", "live-1", "o3");
  a.live_shop("live-1", {{"status", "risk"}});  // a local-only field: looked at, nothing to send
  a.put("orders", {{"id", "demo-o"}, {"accountId", "demo-studio"}, {"title", "改"}});  // never synced
  EXPECT_EQ(a.ok_pass().uploaded, 3);
  EXPECT_EQ(writes_since(from), (std::vector<std::string>{"DELETE orders/o3", "PUT orders/o40", "PUT orders/o7"}));

  // Nothing changed: nothing read beyond the pass's own rows, nothing sent.
  from = fake.requests().size();
  EXPECT_EQ(a.ok_pass().uploaded, 0);
  EXPECT_TRUE(writes_since(from).empty());
}

// The pass after an upload pulls the uploaded records back from the cloud at the versions their
// answers gave: they move nothing, so that pass writes nothing for them and looks at none again
// (after a first pass over a grown workspace, that was every record once more).
TEST_F(ChangedRecords, UploadsPulledBackMoveNothing) {
  exec("CREATE TEMP TABLE written(n INTEGER)");
  exec("INSERT INTO written VALUES(0)");
  for (const char* table : {"user_sync_state", "user_sync_pending"}) {
    for (const char* what : {"INSERT", "UPDATE"}) {
      exec(std::string("CREATE TEMP TRIGGER count_") + table + "_" + what + " AFTER " + what + " ON main." + table +
           " BEGIN UPDATE written SET n=n+1; END");
    }
  }
  // The rows of the sync tables a pass writes.
  const auto pass_writes = [&] {
    exec("UPDATE written SET n=0");
    EXPECT_EQ(a.ok_pass().downloaded, 0);
    auto db = a.state->db->lock();
    auto q = db->conn().query("SELECT n FROM written").value();
    return q.step().value() ? q.column_int64(0) : -1;
  };
  a.live_shop("live-1");
  for (int i = 0; i < 40; ++i) a.put("orders", order("o" + std::to_string(i), "订单"));
  EXPECT_EQ(a.ok_pass().uploaded, 41);
  EXPECT_EQ(pass_writes(), 0);
  a.remove("orders", "live-1", "o3");
  EXPECT_EQ(a.ok_pass().uploaded, 1);
  EXPECT_EQ(pass_writes(), 0);
}

// A pull can move a record's agreement without touching the record: a conflict settled by the
// cloud going back to the agreed content leaves the local change to send, in that same pass.
TEST_F(ChangedRecords, ARecordWhoseAgreementAPullMovedIsLookedAtAgain) {
  a.live_shop("live-1");
  a.put("orders", order("o1", "base"));
  a.ok_pass();
  fake.put_sync_record("u1", "orders", "live-1", "o1", order("o1", "cloud"));
  a.put("orders", order("o1", "local"));
  EXPECT_EQ(a.ok_pass().conflicts, 1);
  EXPECT_EQ(a.ok_pass().uploaded, 0);

  const std::int64_t back = fake.put_sync_record("u1", "orders", "live-1", "o1", order("o1", "base"));
  const std::size_t from = fake.requests().size();
  const cloud::PassResult r = a.ok_pass();
  EXPECT_EQ(r.conflicts, 0);
  EXPECT_EQ(r.uploaded, 1);
  ASSERT_EQ(writes_since(from), std::vector<std::string>{"PUT orders/o1"});
  EXPECT_EQ(json::parse(fake.requests("PUT /v1/accounts/live-1/orders/o1").back().body)["expectedVersion"], back);
  EXPECT_EQ(fake.sync_records("u1").at({"orders", "live-1", "o1"}).data["title"], "local");
}

// Another process forgets old removals while a pass walks the changes (its backup cycle prunes
// them): the removals it forgot before the walk read them were never seen, so that pass leaves
// no mark to start the next from, and the next looks at every record. Else the deleted record
// would stay in the cloud for good, and a restore would bring it back.
TEST(ChangedRecordsOnAFile, RemovalsForgottenDuringAPassStillReachTheCloud) {
  base::FixedClock clock{cloudtest::kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  support::TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  Client a{fake, "u1", path};
  a.live_shop("live-1");
  for (const char* id : {"o1", "o2"}) a.put("orders", json{{"id", id}, {"accountId", "live-1"}, {"title", "订单"}});
  a.ok_pass();
  a.ok_pass();
  a.remove("orders", "live-1", "o1");
  a.put("orders", json{{"id", "o2"}, {"accountId", "live-1"}, {"title", "改过"}});

  auto other = store::open_database(path).value();
  {
    cloudtest::StatementHook prune_meanwhile(a, "records_change", [&] { ASSERT_TRUE(store::prune_tombstones(*other, 0).ok()); });
    a.ok_pass();
  }
  EXPECT_EQ(fake.sync_records("u1").at({"orders", "live-1", "o2"}).data["title"], "改过");
  a.ok_pass();
  EXPECT_TRUE(fake.sync_records("u1").at({"orders", "live-1", "o1"}).deleted);
}

// Random work on one client and on the backend, a pass after each step; then a pass that looks
// at every record (the mark forgotten) must have nothing left to send or list.
TEST_F(ChangedRecords, NothingIsLeftForAPassOverEveryRecord) {
  a.live_shop("live-1");
  a.live_shop("live-2");
  a.ok_pass();
  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto id = [&] { return "o" + std::to_string(pick(12)); };
  const auto shop = [&] { return pick(2) ? std::string("live-1") : std::string("live-2"); };
  int resolved = 0;

  for (int step = 0; step < 120; ++step) {
    switch (pick(10)) {
      case 0:
      case 1:
        a.put("orders", json{{"id", id()}, {"accountId", shop()}, {"title", "t" + std::to_string(pick(5))}});
        break;
      case 2:
        a.remove("orders", shop(), id());
        break;
      case 3: {  // another client writes to the cloud: pulled, possibly a conflict
        const std::string key = id();
        fake.put_sync_record("u1", "orders", "live-1", key,
                             json{{"id", key}, {"accountId", "live-1"}, {"title", "云端" + std::to_string(pick(3))}});
        // Changed here as well before the pass: a conflict.
        if (pick(2)) a.put("orders", json{{"id", key}, {"accountId", "live-1"}, {"title", "本机"}});
        break;
      }
      case 4:
        fake.delete_sync_record("u1", "orders", shop(), id());
        break;
      case 5:
        a.put("sessions", json{{"id", "s" + std::to_string(pick(4))}, {"accountId", shop()}, {"unread", pick(3)}});
        break;
      case 6:  // a shop stops being live, or becomes live again
        a.live_shop("live-2", {{"mode", pick(2) ? "live" : "demo"}});
        break;
      case 7:  // a record the cloud cannot take, or one too large to send
        if (pick(2)) {
          a.put("orders", json{{"id", "bad id " + std::to_string(pick(3))}, {"accountId", "live-1"}});
        } else {
          a.put("orders", json{{"id", "big"}, {"accountId", "live-1"}, {"title", std::string(70'000 + pick(9), 'x')}});
        }
        break;
      case 8:
        a.remove("orders", "live-1", pick(2) ? "big" : "bad id 1");
        break;
      default: {
        std::vector<RecordKey> open;
        {
          auto db = a.state->db->lock();
          const std::vector<cloud::ConflictRow> rows = cloud::list_conflicts(db->conn(), "u1", 100).value();
          for (const cloud::ConflictRow& row : rows) open.push_back(row.key);
        }
        for (const RecordKey& key : open) {
          auto r = cloud::resolve_action(*a.state, {{"kind", key.kind}, {"accountId", key.account}, {"id", key.id},
                                                    {"choice", pick(2) ? "local" : "cloud"}});
          ASSERT_TRUE(r.ok()) << r.error();
          ++resolved;
        }
      }
    }
    const std::string incremental = outcome(a.pass());
    const json listed = set_aside();
    const std::int64_t conflicts = a.conflicts();
    exec("DELETE FROM user_sync_mark");
    const base::Result<cloud::PassResult> whole = a.pass();
    if (whole.ok()) {
      EXPECT_EQ(whole->uploaded, 0) << "step " << step << " after " << incremental;
      EXPECT_EQ(whole->downloaded, 0) << "step " << step;
    } else {
      EXPECT_EQ(whole.error(), incremental) << "step " << step;
    }
    EXPECT_EQ(set_aside(), listed) << "step " << step;
    EXPECT_EQ(a.conflicts(), conflicts) << "step " << step;
    if (HasFailure()) return;
  }
  EXPECT_GT(resolved, 0);
}

}  // namespace
