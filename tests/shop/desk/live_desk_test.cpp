// The live desk actions through the executor against the fake gateway, and the order numbers
// of a trade header.
#include "shop/desk/live_desk.hpp"

#include <gtest/gtest.h>

#include "../chat_support.hpp"

namespace shoptest {
namespace {

using fakes::FakeGateway;

TEST(CollectOrderIds, FindsLongDigitNumbersUnderTheOrderKeys) {
  struct Case {
    std::string name;
    json value;
    std::set<std::string> ids;
  } cases[] = {
      {"ten digits as text, nine ignored", {{"orderId", "1234567890"}, {"tradeId", "123456789"}}, {"1234567890"}},
      {"a letter among the digits", {{"bizOrderId", "12345678901a"}}, {}},
      {"a 16-digit number", {{"tradeId", 3100000000000002}}, {"3100000000000002"}},
      {"one id under two keys in different places",
       {{"a", {{"orderId", "3100000000000001"}}}, {"list", {{{"bizOrderId", "3100000000000001"}}}}},
       {"3100000000000001"}},
      {"a matched key's value is not searched further", {{"orderId", {{"orderId", "3100000000000003"}}}}, {}},
      {"other keys and arrays are searched",
       json::array({{{"x", {{"y", {{"tradeId", "4100000000000000"}}}}}}}),
       {"4100000000000000"}},
      {"fractions and booleans are no ids", {{"orderId", 31000000000.5}, {"tradeId", true}}, {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> ids;
    desk::collect_order_ids(c.value, ids);
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST_F(ChatTest, ChatOrdersStoresTheTwentySmallestOrders) {
  add_shop();
  add_chat("101", {{"buyerId", "9001"}});
  json head = {{"orders", json::array()}};
  for (int i = 0; i < 25; ++i) head["orders"].push_back({{"orderId", std::to_string(3100000000000000 + 24 - i)}});
  gateway.on("headinfo", [&](const fakes::GatewayCall&) { return FakeGateway::answer({"SUCCESS::ok"}, head); });
  auto r = sync("sync_chat_orders", {{"sessionId", "101"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"count":20,"notice":""})");
  EXPECT_EQ(gateway.calls_to("headinfo")[0].data().dump(), R"({"itemId":"7001","sessionId":"101","sessionType":1})");
  const auto orders = gateway.calls_to("order");
  ASSERT_EQ(orders.size(), 20u);
  EXPECT_EQ(orders[0].data().dump(), R"({"fishAdCode":"440106","tid":"3100000000000000"})");
  EXPECT_EQ(orders[19].data()["tid"], "3100000000000019");
  const json stored = *find(store::kind::kOrders, kLive, "3100000000000000");
  EXPECT_EQ(stored["sessionId"], "101");
  EXPECT_EQ(stored["peerId"], "9001");
  EXPECT_FALSE(find(store::kind::kOrders, kLive, "3100000000000020").has_value());
  EXPECT_TRUE(audit().empty());

  gateway.on("headinfo", [](const fakes::GatewayCall&) {
    return FakeGateway::answer({"SUCCESS::ok"}, json{{"orderId", "0"}});
  });
  EXPECT_EQ(text_of(sync("sync_chat_orders", {{"sessionId", "101"}})),
            R"({"count":0,"notice":"当前会话未返回订单号，可输入订单号查询"})");
}

TEST_F(ChatTest, ClearUnreadClearsThisShopOnlyAllOrNothing) {
  add_shop();
  add_live("live-3300456");
  add_chat("101");
  add_chat("102");
  add_session("live-3300456", "201");
  ASSERT_TRUE(sync("clear_unread").ok());
  EXPECT_EQ(gateway.calls_to("clear_unread").size(), 1u);
  EXPECT_EQ(gateway.calls_to("clear_system_unread").size(), 1u);
  EXPECT_EQ(session("101")->at("unread"), 0);
  EXPECT_EQ(session("102")->at("unread"), 0);
  EXPECT_EQ(find(store::kind::kSessions, "live-3300456", "201")->at("unread"), 3);

  // The second write fails: the first is rolled back with it.
  exec("UPDATE records SET body=json_set(body,'$.unread',5) WHERE kind='sessions'");
  exec(
      "CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON records WHEN NEW.id='102' "
      "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  EXPECT_EQ(text_of(sync("clear_unread")), "disk refused");
  EXPECT_EQ(session("101")->at("unread"), 5);
}

TEST_F(ChatTest, StaffAndCustomerAreStoredAsReceived) {
  add_shop();
  add_chat("101", {{"buyerId", "9001"}});
  add_chat("102", {{"buyerId", ""}});
  auto staff = sync("sync_staff");
  ASSERT_TRUE(staff.ok()) << staff.error();
  EXPECT_EQ(gateway.calls_to("staff")[0].data_text, R"({"openSearchLiveStatus":true})");
  const json stored = *find(store::kind::kStaff, kLive, kLive);
  EXPECT_EQ(stored["data"], *staff);
  EXPECT_EQ(stored["updatedAt"], kNow);

  ASSERT_TRUE(sync("sync_customer", {{"sessionId", "101"}}).ok());
  EXPECT_EQ(gateway.calls_to("customer")[0].data_text, R"({"self":"false","userId":"9001"})");
  EXPECT_EQ(find(store::kind::kCustomerProfiles, kLive, "9001")->at("data")["nick"], "老客户");

  // No buyer: no call.
  EXPECT_EQ(text_of(sync("sync_customer", {{"sessionId", "102"}})), "buyerId 不能为空且不能超过 100 字节");
  EXPECT_EQ(text_of(sync("sync_customer", {{"sessionId", "404"}})), "记录不存在");
  EXPECT_EQ(gateway.calls_to("customer").size(), 1u);
  EXPECT_TRUE(audit().empty());
}

TEST_F(ChatTest, ADeskFailureChangesNoStatusAndWritesNoRow) {
  add_shop();
  gateway.on("staff", [](const fakes::GatewayCall&) {
    return FakeGateway::answer({"FAIL_SYS_USER_VALIDATE::验证"}, json::object(), {"_m_h5_tk=fresh_5; Path=/"});
  });
  EXPECT_EQ(text_of(sync("sync_staff")), "RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作");
  EXPECT_EQ(account()["status"], "online");
  EXPECT_TRUE(audit().empty());
  EXPECT_EQ(stored_token(kLive), "fresh_5");
  mtop::CookieJar jar = jar_of(kOwn);
  EXPECT_EQ(text_of(desk::run_live_desk_action(*state, "sync_nothing", json::object(), kLive, jar, config)),
            "未知聊天同步操作");
}

}  // namespace
}  // namespace shoptest
