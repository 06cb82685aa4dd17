// The order sync from recent conversations, against the fake IM and the fake gateway.
#include <gtest/gtest.h>

#include "../chat_support.hpp"

namespace shoptest {
namespace {

using fakes::FakeGateway;

// A header answer naming one order number.
fakes::Reply header_of(const std::string& order) {
  // The order number sits under commonData.utArgs.orderId, the place the order sync reads it from.
  return FakeGateway::answer({"SUCCESS::ok"}, json{{"commonData", {{"utArgs", {{"orderId", order}}}}}});
}

TEST_F(ChatTest, OrdersOfOwnItemConversationsAreLookedUpOnce) {
  add_shop();
  // 103 is another seller's item and 104 has no item, so only 101, 102, 105 and 106 get header
  // calls.
  newest_page(conversation_page({conversation("101", "9001"), conversation("102", "9002"),
                                 conversation("103", "9003", {{"itemSellerId", "5555"}}),
                                 conversation("104", "9004", {{"itemId", ""}}), conversation("105", "9005"),
                                 conversation("106", "9006")}));
  // 101 and 102 name the same order, 105 names "0", and 106 fails with 502.
  std::map<std::string, fakes::Reply> heads = {
      {"101", header_of("3100000000000009")},
      {"102", header_of("3100000000000009")},
      {"105", header_of("0")},
      {"106", FakeGateway::answer({"SUCCESS::ok"}, json::object(), {}, 502)},
  };
  // The session id arrives as a number, so dump() gives "101" and so on; a session missing from
  // the map would make at() throw.
  gateway.on("headinfo", [&](const fakes::GatewayCall& c) { return heads.at(c.data()["sessionId"].dump()); });
  auto r = sync("sync_orders");
  ASSERT_TRUE(r.ok()) << r.error();
  // Worked out as six sessions listed, one order saved (101 and 102 share it, 105's "0" is no
  // order) and one skip, for 106's failure.
  EXPECT_EQ(r->dump(), R"({"count":1,"notice":"","sessions":6,"skipped":1})");

  const auto calls = gateway.calls_to("headinfo");
  ASSERT_EQ(calls.size(), 4u);
  // sessionId is sent as a number here, not as text.
  EXPECT_EQ(calls[0].data_text, R"({"itemId":"7001","sessionId":101})");
  // Three pauses of 150 ms, one between each pair of the four header calls.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, 150ms));
  // The repeated order and the "0" order are not looked up.
  ASSERT_EQ(gateway.calls_to("order").size(), 1u);
  EXPECT_EQ(find(store::kind::kOrders, kLive, "3100000000000009")->at("title"), "富士 X100V 出租 3100000000000009");
  EXPECT_TRUE(find(store::kind::kSyncPayloads, kLive, "head-101").has_value());
  EXPECT_TRUE(find(store::kind::kSyncPayloads, kLive, "order-3100000000000009").has_value());
  // A failed header leaves no stored payload.
  EXPECT_FALSE(find(store::kind::kSyncPayloads, kLive, "head-106").has_value());
  EXPECT_EQ(session("106")->at("source"), "im");
  const json row = audit()[0];
  EXPECT_EQ(row["action"], "同步最近关联订单");
  EXPECT_EQ(row["status"], "success");
  // The failed header is reported in the audit detail rather than failing the sync.
  EXPECT_EQ(row["detail"], "保存 1 笔订单；1 个会话查询失败");
}

TEST_F(ChatTest, OrderSyncWithoutOwnItemConversationsFindsNothing) {
  add_shop();
  // The only conversation is about another seller's item, so no header is asked for and the notice
  // explains the empty result.
  newest_page(conversation_page({conversation("103", "9003", {{"itemSellerId", "5555"}})}));
  EXPECT_EQ(
      text_of(sync("sync_orders")),
      R"({"count":0,"notice":"最近会话接口未提供关联订单号；不代表没有订单。可按订单号查询。","sessions":1,"skipped":0})");
  EXPECT_TRUE(gateway.calls_to("headinfo").empty());
  EXPECT_EQ(audit()[0]["detail"], "保存 0 笔订单；0 个会话查询失败");
}

// The order answer names no chat: a link that an order lookup from a chat stored survives the
// sync's update of the order, and an order without one gets none.
TEST_F(ChatTest, OrderSyncKeepsAStoredChatLink) {
  add_shop();
  newest_page(conversation_page({conversation("101", "9001"), conversation("102", "9002")}));
  gateway.on("headinfo", [](const fakes::GatewayCall& c) {
    return header_of(c.data()["sessionId"] == 101 ? "3100000000000001" : "3100000000000002");
  });
  // The first order already carries a chat link; the second does not.
  put(store::kind::kOrders, {{"id", "3100000000000001"}, {"accountId", kLive}, {"title", "旧标题"},
                             {"sessionId", "101"}, {"peerId", "9001"}});
  put(store::kind::kOrders, {{"id", "3100000000000002"}, {"accountId", kLive}, {"title", "旧标题"}});
  ASSERT_TRUE(sync("sync_orders").ok());

  const json linked = *find(store::kind::kOrders, kLive, "3100000000000001");
  EXPECT_EQ(linked["title"], "富士 X100V 出租 3100000000000001");
  // The link survives even though the order answer names no chat.
  EXPECT_EQ(linked["sessionId"], "101");
  EXPECT_EQ(linked["peerId"], "9001");
  const json unlinked = *find(store::kind::kOrders, kLive, "3100000000000002");
  EXPECT_EQ(unlinked["title"], "富士 X100V 出租 3100000000000002");
  EXPECT_FALSE(unlinked.contains("sessionId"));
  EXPECT_FALSE(unlinked.contains("peerId"));
}

TEST_F(ChatTest, OrderSyncStopsOnALostLoginOrAnUnreadableConversationId) {
  add_shop();

  // A lost login on a header stops at once: jar saved, failed row, status as it was.
  newest_page(conversation_page({conversation("101", "9001"), conversation("102", "9002")}));
  // The expired answer also sets a new token cookie, fresh_7.
  gateway.on("headinfo", [](const fakes::GatewayCall&) {
    return FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::过期"}, json::object(), {"_m_h5_tk=fresh_7; Path=/"});
  });
  const std::string auth = "AUTH: 登录已过期，请重新登录账号";
  EXPECT_EQ(text_of(sync("sync_orders")), auth);
  // It stops after the first header call, before 102.
  EXPECT_EQ(gateway.calls_to("headinfo").size(), 1u);
  EXPECT_EQ(stored_token(kLive), "fresh_7");
  // Unlike a lost IM login, this leaves the account's status unchanged.
  EXPECT_EQ(account()["status"], "online");
  EXPECT_EQ(audit()[0]["status"], "failed");
  EXPECT_EQ(audit()[0]["detail"], auth);

  // A letter in an own-item conversation's id fails the whole sync before its header call.
  newest_page(conversation_page({conversation("10a1", "9001")}));
  EXPECT_EQ(text_of(sync("sync_orders")), "会话编号无效");
  // Still one call in total: the refused conversation made none.
  EXPECT_EQ(gateway.calls_to("headinfo").size(), 1u);
  EXPECT_EQ(audit()[0]["detail"], "会话编号无效");

  // A failing order lookup stops the sync; what was stored before stays.
  gateway.on("headinfo", [](const fakes::GatewayCall& c) {
    return header_of(c.data()["sessionId"] == 101 ? "3100000000000001" : "3100000000000002");
  });
  gateway.on("order", [](const fakes::GatewayCall& c) {
    // Order 2's answer has no trade part.
    if (c.data()["tid"] == "3100000000000002") return FakeGateway::answer({"SUCCESS::ok"}, json{{"nothing", 1}});
    return FakeGateway::answer({"SUCCESS::ok"},
                               json{{"trade", {{"auctionTitle", "相机"}, {"orderStatusMsg", "交易成功"}}}});
  });
  newest_page(conversation_page({conversation("101", "9001"), conversation("102", "9002")}));
  // Order 1 was saved before order 2 failed, and order 2 is not saved in part.
  EXPECT_EQ(text_of(sync("sync_orders")), "订单详情响应结构待适配，未写入不完整订单；可在官方窗口查看");
  EXPECT_TRUE(find(store::kind::kOrders, kLive, "3100000000000001").has_value());
  EXPECT_FALSE(find(store::kind::kOrders, kLive, "3100000000000002").has_value());
  EXPECT_EQ(account()["status"], "online");
}

}  // namespace
}  // namespace shoptest
