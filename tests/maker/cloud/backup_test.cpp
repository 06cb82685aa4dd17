// The backup cycle and its status, the events of a notified cycle, and the loop's schedule.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "maker/cloud/sync_client.hpp"
#include "store/changes.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::json;
using cloudtest::Client;
using fakes::Reply;

struct Emitted {
  std::mutex mu;
  std::vector<std::pair<std::string, json>> events;
  cloud::Emit emit() {
    return [this](std::string_view event, const json& payload) {
      std::lock_guard l(mu);
      events.emplace_back(std::string(event), payload);
    };
  }
  std::vector<std::string> names() {
    std::lock_guard l(mu);
    std::vector<std::string> out;
    for (auto& [n, p] : events) out.push_back(n);
    return out;
  }
};

class Cycle : public cloudtest::OneClientTest {
 protected:
  cloud::Backup backup;
  Emitted emitted;

  base::Result<json> cycle() { return cloud::run_cycle(backup, *a.state, *a.backend); }
  void notified() { cloud::run_cycle_and_notify(backup, *a.state, *a.backend, emitted.emit()); }
  void queue_event(const std::string& name) {
    ASSERT_TRUE(telemetry::record_operation_event(*a.state->db, {"u1", name, true, 5, "", {}}, "0.1.2").ok());
  }
};

TEST_F(Cycle, StatusAndEventsPerOutcome) {
  EXPECT_EQ(backup.status_json(), json::parse(R"({"configured":false,"error":"","running":false})"));

  // A success with something downloaded: the report, and both events.
  fake.put_sync_record("u1", "accounts", "live-1", "live-1", {{"id", "live-1"}, {"accountId", "live-1"}, {"mode", "live"}});
  fake.put_sync_record("u1", "rules", "live-1", "r1", {{"id", "r1"}, {"accountId", "live-1"}});
  queue_event("send_text");
  notified();
  json status = backup.status_json();
  EXPECT_EQ(status, json::parse(R"({"configured":true,"error":"","running":false,"lastSuccessAt":)" +
                                std::to_string(cloudtest::kNow) +
                                R"(,"report":{"conflicts":0,"downloaded":2,"uploaded":0}})"));
  EXPECT_EQ(emitted.names(), (std::vector<std::string>{"cloud-backup-changed", "workspace-changed"}));
  EXPECT_EQ(emitted.events[0].second, status);
  EXPECT_EQ(emitted.events[1].second, json({{"source", "cloud"}}));
  EXPECT_EQ(fake.events().size(), 1u);  // the queued event went up after the pass

  // Nothing downloaded: the status event only.
  emitted.events.clear();
  notified();
  EXPECT_EQ(emitted.names(), std::vector<std::string>{"cloud-backup-changed"});
  status = backup.status_json();

  // A failed pass keeps the last success and still offers the queued events.
  clock.advance(1000);
  queue_event("rule_save");
  fake.script_once("GET /v1/sync", Reply::json("{}", 503));
  auto failed = cycle();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "读取云端失败（503）");
  json after = backup.status_json();
  EXPECT_EQ(after["error"], "读取云端失败（503）");
  EXPECT_EQ(after["lastSuccessAt"], cloudtest::kNow);
  EXPECT_EQ(after["report"], status["report"]);
  EXPECT_EQ(fake.events().size(), 2u);

  // Signed out: skipped, the status starts over, and the windows still hear of it.
  {
    auto db = a.state->db->lock();
    ASSERT_TRUE(workspace::switch_owner(db->conn(), "", {}).ok());
  }
  emitted.events.clear();
  const std::size_t requests = fake.requests().size();
  notified();
  EXPECT_EQ(backup.status_json(), json::parse(R"({"configured":false,"error":"","running":false})"));
  EXPECT_EQ(emitted.names(), std::vector<std::string>{"cloud-backup-changed"});
  EXPECT_EQ(cycle().value(), json({{"skipped", true}}));
  EXPECT_EQ(fake.requests().size(), requests);
}

// A pass that applied a pulled page and then failed changed the workspace all the same: the
// windows hear of it once, so that none saves its old records back over the new ones.
TEST_F(Cycle, AFailedCycleAfterAnAppliedPageStillTellsTheWindows) {
  const json rule{{"kind", "rules"}, {"accountId", "live-1"}, {"id", "r1"}, {"version", 1}, {"deleted", false},
                  {"data", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "cloud"}}}};
  fake.script_once("GET /v1/sync", Reply::json(json{{"records", json::array({rule})}, {"nextCursor", 1}, {"hasMore", true}}.dump()));
  fake.script_once("GET /v1/sync", Reply::json("{}", 500));
  notified();
  EXPECT_EQ(backup.status_json()["error"], "读取云端失败（500）");
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "cloud");
  EXPECT_EQ(emitted.names(), (std::vector<std::string>{"cloud-backup-changed", "workspace-changed"}));
  EXPECT_EQ(emitted.events[1].second, json({{"source", "cloud"}}));

  // A failed cycle that changed nothing here: the status event only.
  emitted.events.clear();
  fake.script_once("GET /v1/sync", Reply::json("{}", 500));
  notified();
  EXPECT_EQ(emitted.names(), std::vector<std::string>{"cloud-backup-changed"});
}

TEST_F(Cycle, OneCycleAtATime) {
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  fake.set_request_hook([&, done = false](const fakes::RecordedRequest& r) mutable {
    if (r.path == "/v1/me" && !done) {
      done = true;
      entered.set_value();
      released.wait();
    }
  });
  std::thread running([&] { EXPECT_TRUE(cycle().ok()); });
  entered.get_future().wait();
  // Refused at once, the status untouched but for the running cycle's own flags.
  auto second = cycle();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "正在同步");
  notified();  // a nudge meanwhile: one event, with running true, and no cycle of its own
  EXPECT_EQ(emitted.names(), std::vector<std::string>{"cloud-backup-changed"});
  EXPECT_EQ(emitted.events[0].second["running"], true);
  EXPECT_EQ(emitted.events[0].second["configured"], true);
  release.set_value();
  running.join();
  fake.set_request_hook({});
  EXPECT_EQ(fake.requests("GET /v1/me").size(), 1u);
  EXPECT_EQ(backup.status_json()["running"], false);
  EXPECT_TRUE(cycle().ok());  // the guard was given back
}

// A cycle with old removals to forget while another process writes to the file: the store
// waits for that process's lock for as long as it takes here, yet the cycle gives way at once,
// so an action that asked for the store meanwhile goes ahead while the other still writes. The
// next cycle, the file free again, forgets them.
TEST(CycleOnAFile, GivesWayToAnotherProcessThatWrites) {
  base::FixedClock clock{cloudtest::kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  support::TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  Client a{fake, "u1", path};
  const auto tombstones = [&] {
    auto db = a.state->db->lock();
    auto q = db->conn().query("SELECT count(*) FROM record_tombstones").value();
    return q.step().value() ? q.column_int64(0) : -1;
  };
  {
    auto db = a.state->db->lock();
    ASSERT_TRUE(workspace::switch_owner(db->conn(), "", {}).ok());  // signed out: the cycle only prunes
    ASSERT_TRUE(db->conn()
                    .exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<" +
                          std::to_string(store::kKeptTombstones) +
                          ") INSERT INTO records(kind,account,id,body) SELECT 'rules','live-1','r'||i,'{}' FROM n;"
                          "DELETE FROM records WHERE kind='rules'")
                    .ok());
  }
  ASSERT_EQ(tombstones(), store::kKeptTombstones + 1);
  support::set_busy_timeout(*a.state->db, 600'000);
  auto other = store::open_database(path).value();
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; INSERT INTO meta(key,value) VALUES('other','1')").ok());

  cloud::Backup backup;
  std::promise<void> cycle_holds_store, action_done;
  std::atomic<bool> other_writes{true};
  bool went_ahead = false;
  std::thread cycle, action;
  {
    cloudtest::StatementHook first(a, "", [&] { cycle_holds_store.set_value(); });
    cycle = std::thread([&] { EXPECT_EQ(cloud::run_cycle(backup, *a.state, *a.backend).value(), json({{"skipped", true}})); });
    cycle_holds_store.get_future().wait();
    action = std::thread([&] {
      auto db = a.state->db->lock();  // an action's turn at the store, asked for after the cycle's
      went_ahead = other_writes.load();
      action_done.set_value();
    });
    // Bounds the wait of a cycle that does not give way; the other then lets go.
    action_done.get_future().wait_for(std::chrono::seconds(30));
    other_writes = false;
    ASSERT_TRUE(other->exec("COMMIT").ok());
    action.join();
    cycle.join();
  }
  EXPECT_TRUE(went_ahead);
  EXPECT_EQ(tombstones(), store::kKeptTombstones + 1);
  EXPECT_TRUE(cloud::run_cycle(backup, *a.state, *a.backend).ok());
  EXPECT_EQ(tombstones(), store::kKeptTombstones);
}

// The loop on a fake timer: a tick at once, and ticks that fell due during a long cycle run one
// after another before it goes back to the grid.
TEST(BackupLoop, CatchesUpOnTheGrid) {
  std::int64_t now = 5'000;
  std::vector<std::int64_t> ran;
  std::vector<std::int64_t> waits;
  std::function<void()> pending;
  cloud::LoopScheduler scheduler{
      .steady_ms = [&] { return now; },
      .after =
          [&](std::int64_t delay, std::function<void()> fire) {
            waits.push_back(delay);
            pending = std::move(fire);
          },
      .spawn = [](std::function<void()> task) { task(); },
  };
  std::vector<std::int64_t> durations = {150'000, 0, 0, 10'000, 0};
  cloud::spawn_backup_loop(scheduler, [&] {
    ran.push_back(now);
    now += durations[ran.size() - 1];
  });
  EXPECT_EQ(ran, (std::vector<std::int64_t>{5'000, 155'000, 155'000}));
  EXPECT_EQ(waits, std::vector<std::int64_t>{30'000});
  for (int i = 0; i < 2; ++i) {
    now += waits.back();
    auto fire = std::move(pending);
    fire();
  }
  EXPECT_EQ(ran, (std::vector<std::int64_t>{5'000, 155'000, 155'000, 185'000, 245'000}));
  EXPECT_EQ(waits, (std::vector<std::int64_t>{30'000, 50'000, 60'000}));
}

}  // namespace
