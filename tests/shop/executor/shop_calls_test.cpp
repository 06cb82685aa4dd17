// The single-call shop actions: their checks before any traffic, what a call stores, and the
// account fields they own.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../support.hpp"

using namespace std::chrono_literals;
using fakes::FakeGateway;

namespace shoptest {
namespace {

// Error text expected whenever polish, remind or delay runs without confirmation.
constexpr const char* kConfirm = "请先确认本次真实账号操作";

// Parses the request body the fake gateway captured. json::parse throws if the body is not JSON.
json sent_data(const fakes::GatewayCall& call) { return json::parse(call.data_text); }

// An integer page from 1 to 1000 is sent as given. Integers of 0, 1001 or the largest 64-bit value
// are refused before any traffic. A string, a negative number, a fraction or no page at all falls
// back to 1, so -3 sends 1 while 0 is an error.
TEST_F(ShopTest, PageRuleForEveryShopAction) {
  add_live();
  struct Case {
    std::string name;
    json page;  // null: no page member
    std::string expect;  // the page read, or the error
  } cases[] = {
      {"absent", nullptr, "1"},       {"1", 1, "1"},           {"1000", 1000, "1000"},
      {"0", 0, "页码无效"},           {"1001", 1001, "页码无效"}, {"huge", json(18446744073709551615ull), "页码无效"},
      {"the text 2", "2", "1"},       {"-3", -3, "1"},         {"2.5", 2.5, "1"},
  };
  for (const auto& c : cases) {
    // The call count taken before each case shows whether that case reached the gateway.
    const std::size_t before = gateway.calls().size();
    json payload = {{"accountId", kLive}};
    if (!c.page.is_null()) payload["page"] = c.page;
    auto r = live("sync_items", payload);
    if (c.expect == "页码无效") {
      EXPECT_EQ(text_of(r), c.expect) << c.name;
      EXPECT_EQ(gateway.calls().size(), before) << c.name;
      continue;
    }
    ASSERT_EQ(gateway.calls().size(), before + 1) << c.name;
    // The value is compared as dumped JSON, so a number 1 and the string "1" are not equal.
    EXPECT_EQ(sent_data(gateway.calls().back())["pageNumber"].dump(), c.expect) << c.name;
  }
  // The same rule holds for the other five actions.
  EXPECT_EQ(text_of(live("query_order", {{"accountId", kLive}, {"orderId", "1"}, {"page", 0}})), "页码无效");
  EXPECT_EQ(text_of(live("sync_profile", {{"accountId", kLive}, {"page", 1001}})), "页码无效");
}

// Only the JSON boolean true confirms. The string "true", 1, null, false and a missing member are
// all refused, with no call and no audit row.
TEST_F(ShopTest, ConfirmationMustBeTheLiteralTrue) {
  add_live();
  for (const json& confirmed : {json("true"), json(1), json(nullptr), json(false)}) {
    EXPECT_EQ(text_of(live("polish", {{"accountId", kLive}, {"confirmed", confirmed}})), kConfirm) << confirmed;
  }
  EXPECT_EQ(text_of(live("polish", {{"accountId", kLive}})), kConfirm);
  EXPECT_TRUE(gateway.calls().empty());
  EXPECT_TRUE(audit().empty());
  auto r = live("polish", {{"accountId", kLive}, {"confirmed", true}});
  EXPECT_EQ(text_of(r), R"({"ok":true})");
  EXPECT_EQ(gateway.calls().at(0).data_text, R"({"doTask":false})");
  EXPECT_EQ(audit()[0]["action"], "全店擦亮");
  EXPECT_EQ(audit()[0]["detail"], "闲鱼接口返回成功");
}

// Checks for an empty sellerId (order A) and for a matching one (order C) let the call through. A
// different seller, an order never stored and a blank orderId are refused before any request.
TEST_F(ShopTest, SellerCheckComesBeforeAnyTraffic) {
  add_live();
  put(store::kind::kOrders, {{"id", "A"}, {"accountId", kLive}, {"sellerId", ""}});
  put(store::kind::kOrders, {{"id", "B"}, {"accountId", kLive}, {"sellerId", "999"}});
  put(store::kind::kOrders, {{"id", "C"}, {"accountId", kLive}, {"sellerId", "2200123"}});
  struct Case {
    std::string action, order, expect;
    bool sent;
  } cases[] = {
      {"remind", "A", R"({"ok":true})", true},
      {"delay", "C", R"({"ok":true})", true},
      {"remind", "B", "当前账号不是该订单卖家，不能执行卖家操作", false},
      {"delay", "never-synced", "记录不存在", false},
      {"remind", " ", "orderId 不能为空且不能超过 100 字节", false},
  };
  for (const auto& c : cases) {
    const std::size_t before = gateway.calls().size();
    auto r = live(c.action, {{"accountId", kLive}, {"orderId", c.order}, {"confirmed", true}});
    EXPECT_EQ(text_of(r), c.expect) << c.action << " " << c.order;
    EXPECT_EQ(gateway.calls().size(), before + (c.sent ? 1 : 0)) << c.action << " " << c.order;
  }
  // Call 0 is the remind for order A, so index 1 is the delay for order C.
  EXPECT_EQ(gateway.calls().at(1).data_text, R"({"delayTime":"3","orderId":"C"})");
  EXPECT_EQ(audit().size(), 2u);  // refusals before the call write no row
}

TEST_F(ShopTest, ItemPageIsStoredWholeOrNotAtAll) {
  add_live();
  put(store::kind::kItems, {{"id", "old"}, {"accountId", kLive}, {"title", "不在本页"}});
  // itemId arrives once as a number and once as a string, and both items are counted.
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, json{{"itemCards", json::array({{{"itemId", 1}, {"title", "A"}},
                                                                                       {{"itemId", "2"}, {"title", "B"}}})}}));
  auto r = live("sync_items", {{"accountId", kLive}, {"page", 3}});
  EXPECT_EQ(text_of(r), R"({"count":2,"page":3})");
  EXPECT_EQ(gateway.calls().at(0).data_text,
            R"({"auctionTypes":["b","d","a"],"onlineSubTab":1,"pageNumber":3,"rowsPerPage":20})");
  // The count is 3: the old item plus the two from this page. Items missing from the page are not
  // deleted.
  EXPECT_EQ(all(store::kind::kItems).size(), 3u);  // items off this page stay
  EXPECT_TRUE(find(store::kind::kSyncPayloads, kLive, "items").has_value());

  // An answer without a list: the raw copy is replaced, no item is touched, the failure audited.
  const json no_list = {{"somethingElse", true}};
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, no_list));
  r = live("sync_items", {{"accountId", kLive}});
  // A shape mismatch is audited as failed but does not change the shop's status.
  EXPECT_EQ(text_of(r), "接口响应结构与材料不一致，已保留原缓存；请等待字段适配");
  EXPECT_EQ(*find(store::kind::kSyncPayloads, kLive, "items"), no_list);
  EXPECT_EQ(all(store::kind::kItems).size(), 3u);
  EXPECT_EQ(audit()[0]["action"], "同步商品页");
  EXPECT_EQ(audit()[0]["status"], "failed");
  EXPECT_EQ(find(store::kind::kAccounts, kLive, kLive)->at("status"), "online");

  // A write failing half-way through the page leaves none of the page behind.
  exec("CREATE TEMP TRIGGER fail_item BEFORE INSERT ON records WHEN NEW.kind='items' AND NEW.id='4' "
       "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, json{{"itemCards", json::array({{{"itemId", 3}, {"title", "C"}},
                                                                                       {{"itemId", 4}, {"title", "D"}}})}}));
  EXPECT_EQ(text_of(live("sync_items", {{"accountId", kLive}})), "disk refused");
  EXPECT_FALSE(find(store::kind::kItems, kLive, "3").has_value());
  EXPECT_EQ(audit()[0]["detail"], "disk refused");
}

TEST_F(ShopTest, QueryOrderWithItsConversation) {
  add_live();
  add_session(kLive, "S1");
  const json answer = {{"orderStatus", "11"}, {"title", "相机"}};
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, answer));
  // The padded orderId is trimmed, so both the sent tid and the stored id are "77".
  auto r = live("query_order", {{"accountId", kLive}, {"orderId", "  77  "}, {"sessionId", "S1"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(gateway.calls().at(0).data_text, R"({"fishAdCode":"440106","tid":"77"})");
  EXPECT_EQ((*r)["id"], "77");
  EXPECT_EQ((*r)["sessionId"], "S1");
  EXPECT_EQ((*r)["peerId"], "b-S1");
  // The stored order equals the returned one, including the conversation fields that were joined
  // in.
  EXPECT_EQ(*find(store::kind::kOrders, kLive, "77"), *r);
  EXPECT_EQ(audit()[0]["action"], "查询订单");

  // A conversation that is not stored fails after the call: raw copy written, order not stored.
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, answer));
  r = live("query_order", {{"accountId", kLive}, {"orderId", "78"}, {"sessionId", "gone"}});
  EXPECT_EQ(text_of(r), "记录不存在");
  // A second call was made, which shows the conversation is looked up only after the gateway
  // answers.
  EXPECT_EQ(gateway.calls().size(), 2u);
  EXPECT_FALSE(find(store::kind::kOrders, kLive, "78").has_value());
  EXPECT_EQ(audit()[0]["status"], "failed");
  EXPECT_EQ(audit()[0]["detail"], "记录不存在");
}

// The profile check stalls on the network while the user renames the shop; the check then
// writes only the fields it owns, so the new name survives.
TEST_F(ShopTest, RenameDuringAStalledProfileCheckSurvives) {
  // chatError is seeded so the test can show that a field the profile check does not own is kept.
  add_live(kLive, {{"chatError", "old"}});
  Gate gate;
  gateway.set_script([&](const fakes::GatewayCall&) {
    gate.wait();
    // The answer has no name candidate, so the check leaves the name alone.
    return FakeGateway::answer({"SUCCESS::ok"}, json{{"module", {{"base", {{"other", 1}}}}}});
  });
  auto check = std::async(std::launch::async, [&] { return live("sync_profile", {{"accountId", kLive}}); });
  ASSERT_TRUE(gateway.server().wait_for(1, 5s));
  // The rename goes through while the live check holds the lock, so local actions do not wait on
  // it.
  auto renamed = local("account_rename", {{"accountId", kLive}, {"name", "  新名字  "}});
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ((*renamed)["name"], "新名字");
  // The clock is advanced so updatedAt shows the time of the check's own write, which comes after
  // the rename.
  clock_.set(kNow + 5);
  gate.open();
  auto r = check.get();
  ASSERT_TRUE(r.ok()) << r.error();
  json stored = *find(store::kind::kAccounts, kLive, kLive);
  EXPECT_EQ(stored, *r);
  EXPECT_EQ(stored["name"], "新名字");
  EXPECT_EQ(stored["status"], "online");
  EXPECT_EQ(stored["updatedAt"], kNow + 5);
  EXPECT_EQ(stored["chatError"], "old");
}

// When both fishNick and nick are present, fishNick is used. The request body for this action is
// an empty object.
TEST_F(ShopTest, ProfileNameComesFromTheFirstCandidate) {
  add_live();
  gateway.push(FakeGateway::answer({"SUCCESS::ok"}, json{{"fishNick", "闲鱼昵称"}, {"nick", "后备"}}));
  auto r = live("sync_profile", {{"accountId", kLive}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["name"], "闲鱼昵称");
  EXPECT_EQ(gateway.calls().at(0).data_text, "{}");
  EXPECT_EQ(audit()[0]["action"], "验证账号");
}

}  // namespace
}  // namespace shoptest
