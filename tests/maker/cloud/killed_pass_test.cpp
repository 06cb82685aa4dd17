// A first backup pass whose process dies part way through its upload: the outbox rows of the batch
// under way are written, only some of its requests went. The test binary runs itself as the child
// that uploads, and kills it as a request of the batch reaches the fake backend. A record of that
// batch then removed here by another program's plain statement must leave no row behind: the
// backend gets a deletion for it only if it ever got the record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "maker/cloud/sync_client.hpp"
#include "support/processes.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

using base::json;
using cloudtest::Client;
using namespace std::chrono_literals;

constexpr const char* kChildDb = "STALLHAND_PASS_CHILD_DB";
constexpr const char* kChildBackend = "STALLHAND_PASS_CHILD_BACKEND";
constexpr const char* kChildToken = "STALLHAND_PASS_CHILD_TOKEN";

// The child: one pass of "u1" over the database file, until the parent kills it. Run only by
// the test below.
TEST(PassChild, UploadsUntilKilled) {
  const char* db = std::getenv(kChildDb);
  if (db == nullptr) GTEST_SKIP() << "runs as the child of FirstPassKilled only";
  auto state = support::make_state({.database = db});
  state->client = net::Client::create({}).value();
  const product_auth::Session session{std::getenv(kChildToken), "u1", base::now_ms() + 86'400'000, json::object()};
  (void)cloud::sync_pass(std::getenv(kChildBackend), *state, session);
  ADD_FAILURE() << "the child should have been killed during its upload";
}

json rule(const std::string& id) { return {{"id", id}, {"accountId", "live-1"}, {"name", "规则 " + id}}; }

TEST(FirstPassKilled, ARecordRemovedAfterTheKillLeavesNoUploadRow) {
  struct Case {
    const char* what;
    int killed_at_put;  // the request of the batch under way when the process dies
    bool r1_went;       // whether the backend got r1 before the kill
  } cases[] = {
      {"killed at the shop's request", 1, false},
      {"killed at r1's request", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::FixedClock clock{cloudtest::kNow};
    base::ScopedClock scoped{clock};
    fakes::FakeMaker fake;
    support::TempDir dir;
    const std::string path = dir.file("assistant.sqlite3");
    Client a{fake, "u1", path};
    a.live_shop("live-1");
    for (const char* id : {"r1", "r2", "r3", "r4"}) a.put("rules", rule(id));

    std::atomic<pid_t> child{-1};
    std::atomic<int> puts{0};
    fake.set_request_hook([&](const fakes::RecordedRequest& r) {
      if (r.method == "PUT" && ++puts == c.killed_at_put) ::kill(child.load(), SIGKILL);
    });
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildDb) + "=" + path);
    env.push_back(std::string(kChildBackend) + "=" + fake.base_url());
    env.push_back(std::string(kChildToken) + "=" + fake.issue_token("u1"));
    child = support::spawn({"/proc/self/exe", "--gtest_filter=PassChild.UploadsUntilKilled"}, env);
    ASSERT_GT(child.load(), 0);
    int status = 0;
    pid_t ended = 0;
    for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
      ended = waitpid(child.load(), &status, WNOHANG);
      if (ended != 0) break;
      std::this_thread::sleep_for(5ms);
    }
    if (ended == 0) {
      ::kill(child.load(), SIGKILL);
      waitpid(child.load(), &status, 0);
    }
    fake.set_request_hook({});
    ASSERT_TRUE(ended == child.load() && WIFSIGNALED(status)) << "the child was not killed in its upload";
    // The request that met the kill reached the backend whole: wait until it has stored it.
    const fakes::FakeMaker::SyncKey last = c.r1_went ? fakes::FakeMaker::SyncKey{"rules", "live-1", "r1"}
                                                     : fakes::FakeMaker::SyncKey{"accounts", "live-1", "live-1"};
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !fake.sync_records("u1").count(last) && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(fake.sync_records("u1").count(last));
    {
      // Every row of the batch was written before its first request.
      auto db = a.state->db->lock();
      auto q = db->conn().query("SELECT count(*) FROM user_sync_outbox").value();
      ASSERT_TRUE(q.step().value());
      ASSERT_EQ(q.column_int64(0), 5);
    }

    // Another program removes r1 and r3 with a plain statement; then this machine's passes run.
    auto other = store::open_database(path).value();
    ASSERT_TRUE(other->exec("DELETE FROM records WHERE kind='rules' AND id IN ('r1','r3')").ok());
    a.ok_pass();
    a.ok_pass();
    EXPECT_EQ(a.ok_pass().uploaded, 0);

    {
      auto db = a.state->db->lock();
      auto q = db->conn().query("SELECT kind||'/'||id FROM user_sync_outbox").value();
      std::string left;
      while (q.step().value()) left += std::string(q.column_text(0)) + " ";
      EXPECT_EQ(left, "");
    }
    const auto stored = fake.sync_records("u1");
    // r3 never went: nothing of it ever reaches the backend.
    EXPECT_FALSE(stored.count({"rules", "live-1", "r3"}));
    EXPECT_TRUE(fake.requests("PUT /v1/accounts/live-1/rules/r3").empty());
    EXPECT_TRUE(fake.requests("DELETE /v1/accounts/live-1/rules/r3").empty());
    // r1 is deleted in the backend if the backend ever had it, and never sent otherwise.
    if (c.r1_went) {
      ASSERT_TRUE(stored.count({"rules", "live-1", "r1"}));
      EXPECT_TRUE(stored.at({"rules", "live-1", "r1"}).deleted);
    } else {
      EXPECT_FALSE(stored.count({"rules", "live-1", "r1"}));
      EXPECT_TRUE(fake.requests("DELETE /v1/accounts/live-1/rules/r1").empty());
    }
    for (const char* id : {"r2", "r4"}) EXPECT_FALSE(stored.at({"rules", "live-1", id}).deleted) << id;
    EXPECT_FALSE(stored.at({"accounts", "live-1", "live-1"}).deleted);
  }
}

}  // namespace
