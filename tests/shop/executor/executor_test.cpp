// The live action executor: its frame, the demo answer, the jar and status rules, and how live
// requests wait for the operation lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/runtime.hpp"
#include "market/accounts.hpp"
#include "../support.hpp"

using namespace std::chrono_literals;
using fakes::FakeGateway;

namespace shoptest {
namespace {

constexpr const char* kAuth = "AUTH: 登录已过期，请重新登录账号";

// Every case below is refused or answered before any gateway call. The only rows ever written are
// audit rows for demo answers, and they carry a fixed action, status and detail.
TEST_F(ShopTest, FrameByShopActionAndSend) {
  add_live();
  add_demo();
  // This account row has no mode member, and it gets the same send refusal as the demo shop.
  put(store::kind::kAccounts, {{"id", "live-9"}, {"accountId", "live-9"}});  // no mode at all
  // A jar the demo path must neither read (it would fail) nor write.
  with_conn([](store::Connection& c) { return store::write_credential_row(c, kDemo, "not a jar").ok(); });
  // Each listed demo action gives back this same answer, whatever the action is.
  const json demo_answer = {{"count", 0}, {"demo", true}};
  // demo_row marks the cases that must leave exactly one audit row. Every other case must leave
  // the audit log empty.
  struct Case {
    std::string name, account, action;
    json extra;
    std::string expect;
    bool demo_row;
  } cases[] = {
      {"demo shop, listed action", kDemo, "sync_items", {}, demo_answer.dump(), true},
      {"demo shop, polish without confirmation", kDemo, "polish", {}, demo_answer.dump(), true},
      {"demo shop, a desk action", kDemo, "sync_staff", {}, demo_answer.dump(), true},
      {"demo shop, unlisted action", kDemo, "sync_nothing", {}, "未知操作", false},
      {"demo shop, send", kDemo, "send_text", {}, "真实发送需要选择真实账号", false},
      {"shop without mode, send", "live-9", "send_image", {}, "真实发送需要选择真实账号", false},
      {"live shop, unlisted action", kLive, "sync_nothing", {}, "未知操作", false},
      {"unknown shop", "live-404", "sync_items", {}, "记录不存在", false},
      {"blank account id", "  ", "sync_items", {}, "accountId 不能为空且不能超过 100 字节", false},
      {"account id of 101 bytes", std::string(101, 'a'), "sync_items", {}, "accountId 不能为空且不能超过 100 字节",
       false},
  };
  for (const auto& c : cases) {
    // The audit table is cleared before each case so the log checked below holds only that case's
    // rows.
    exec("DELETE FROM audit");
    json payload = {{"accountId", c.account}};
    auto r = live(c.action, payload);
    EXPECT_EQ(text_of(r), c.expect) << c.name;
    json log = audit();
    if (c.demo_row) {
      ASSERT_EQ(log.size(), 1u) << c.name;
      EXPECT_EQ(log[0]["action"], "演示同步");
      EXPECT_EQ(log[0]["status"], "success");
      EXPECT_EQ(log[0]["detail"], "演示数据已读取；未连接闲鱼");
      EXPECT_EQ(log[0]["accountId"], kDemo);
    } else {
      EXPECT_TRUE(log.empty()) << c.name << ": " << log.dump();
    }
  }
  EXPECT_TRUE(gateway.calls().empty());
  // Two credential rows remain, and the second still holds the text written above, so no case
  // rewrote the demo jar.
  auto rows = with_conn([](store::Connection& c) { return store::read_credential_rows(c).value(); });
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].stored, "not a jar");
}

// Only a session-expired code from the marketplace marks the shop expired. A transport failure
// with a success code leaves the status as it was.
TEST_F(ShopTest, LostLoginMarksTheShopExpiredButANetworkFailureDoesNot) {
  add_live();
  gateway.push(FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::Session过期"}));
  EXPECT_EQ(text_of(live("sync_profile", {{"accountId", kLive}})), kAuth);
  EXPECT_EQ(find(store::kind::kAccounts, kLive, kLive)->at("status"), "expired");
  json log = audit();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["action"], "验证账号");
  EXPECT_EQ(log[0]["status"], "failed");
  EXPECT_EQ(log[0]["detail"], kAuth);

  // The status is reset straight in the table so the second half can show that it is left alone.
  exec("UPDATE records SET body=json_set(body,'$.status','online') WHERE kind='accounts'");
  // The body reports success but the HTTP status is 502, and the HTTP error wins.
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, json::object(), {}, 502));
  EXPECT_EQ(text_of(live("sync_profile", {{"accountId", kLive}})), "闲鱼网关返回 HTTP 502");
  EXPECT_EQ(find(store::kind::kAccounts, kLive, kLive)->at("status"), "online");
  // After two actions, index 0 holds the 502 detail, so audit() lists the newest row first.
  EXPECT_EQ(audit()[0]["detail"], "闲鱼网关返回 HTTP 502");
}

// The business call fails, but its answer sets a fresh _m_h5_tk cookie, and that token is still
// saved.
TEST_F(ShopTest, JarIsSavedAfterAFailureThatRefreshedTheToken) {
  add_live();
  gateway.push(FakeGateway::answer({"FAIL_BIZ_SOMETHING::不行"}, json::object(),
                                   {"_m_h5_tk=fresh_2; Path=/; Domain=.market.test"}));
  auto r = live("polish", {{"accountId", kLive}, {"confirmed", true}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(stored_token(kLive), "fresh_2");
  EXPECT_EQ(audit()[0]["status"], "failed");
}

TEST_F(ShopTest, FailingAuditAppendReplacesTheResult) {
  add_live();
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, json{{"itemCards", json::array({{{"itemId", 7}, {"title", "镜头"}}})}}));
  // Every insert into the audit table is made to fail. The store's error text then becomes the
  // action's result, even though the call itself succeeded.
  fail_inserts("audit");
  EXPECT_EQ(text_of(live("sync_items", {{"accountId", kLive}})), "disk refused");
  // The marketplace work itself was done and stays.
  EXPECT_TRUE(find(store::kind::kItems, kLive, "7").has_value());
}

TEST_F(ShopTest, ActionsOfTwoShopsReachTheGatewayOneAfterTheOther) {
  add_live();
  add_live("live-3300456");
  // inside counts the script calls running right now. most records the highest count seen.
  std::atomic<int> inside{0}, most{0};
  gateway.set_script([&](const fakes::GatewayCall&) {
    const int now = ++inside;
    most = std::max(most.load(), now);
    // The sleep keeps one call inside long enough that a second one running in parallel would push
    // most to 2.
    std::this_thread::sleep_for(150ms);
    --inside;
    return FakeGateway::answer({"SUCCESS::ok"});
  });
  auto a = std::async(std::launch::async, [&] { return live("polish", {{"accountId", kLive}, {"confirmed", true}}); });
  auto b = std::async(std::launch::async,
                      [&] { return live("polish", {{"accountId", "live-3300456"}, {"confirmed", true}}); });
  EXPECT_TRUE(a.get().ok());
  EXPECT_TRUE(b.get().ok());
  EXPECT_EQ(gateway.calls().size(), 2u);
  // A peak of 1 shows that actions of different shops never overlap at the gateway.
  EXPECT_EQ(most.load(), 1);
}

// With one action stalled on the network and more live requests queued than the pool has
// workers, the local snapshot still answers: the queued requests hold no worker while waiting.
TEST_F(ShopTest, QueuedLiveRequestsLeaveWorkersForLocalActions) {
  add_live();
  // The operation lock is attached to this local runtime. It is detached at the end so the shared
  // state keeps no pointer to it.
  base::Runtime runtime(2, 1);
  state->operation_lock.set_runtime(&runtime);
  // The gate holds every gateway call until open() is called, which keeps the first polish stalled
  // while holding the lock.
  Gate gate;
  gateway.set_script([&](const fakes::GatewayCall&) {
    gate.wait();
    return FakeGateway::answer({"SUCCESS::ok"});
  });

  constexpr int kQueued = 6;
  std::atomic<int> answered{0};
  std::promise<void> all_done;
  for (int i = 0; i < kQueued; ++i) {
    runtime.spawn([&] {
      service::run_service_action(*state, "polish", {{"accountId", kLive}, {"confirmed", true}},
                                  [&](base::Result<json> r) {
                                    EXPECT_TRUE(r.ok()) << r.error();
                                    // Only the last of the six callbacks sees the count reach
                                    // kQueued, so the promise is set exactly once.
                                    if (++answered == kQueued) all_done.set_value();
                                  },
                                  config);
    });
  }
  // The test waits until one request has reached the server, so the lock is surely held by a
  // stalled call.
  ASSERT_TRUE(gateway.server().wait_for(1, 5s));

  std::promise<base::Result<json>> snap;
  // The snapshot runs on the same runtime. The promise lets the test bound the wait with a timeout
  // instead of blocking forever.
  runtime.spawn([&] { snap.set_value(service::run_local_action(*state, "snapshot", json::object())); });
  auto snapshot = snap.get_future();
  ASSERT_EQ(snapshot.wait_for(5s), std::future_status::ready) << "a local action found no free worker";
  EXPECT_TRUE(snapshot.get().ok());
  // No queued request has answered yet, because the gate is still shut.
  EXPECT_EQ(answered.load(), 0);

  gate.open();
  // Once the gate opens, the six requests get the lock in turn and each makes its own call.
  ASSERT_EQ(all_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(gateway.calls().size(), static_cast<std::size_t>(kQueued));
  // The runtime is stopped before the lock is detached from it.
  runtime.stop();
  state->operation_lock.set_runtime(nullptr);
}

}  // namespace
}  // namespace shoptest
