/*
 * Tests the IM normalization layer by building JSON replies shaped like the conversation list and
 * message entries, running them through im::normalize_conversations or im::normalize_message, and
 * comparing the records that come out field by field. The helpers build on each other: message()
 * is the base message, single_chat() wraps it in a single-chat entry, notification_group() builds
 * a group entry whose custom data is a Base64 card payload, page() puts entries under userConvs,
 * and one() normalizes a one-entry page and returns its only session. Tests that expect a syncedAt
 * value install a FixedClock through ScopedClock for their own scope. The last two tests cover
 * merge_id_list and attach_image_payload on a built text request.
 */
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "market/im/normalize.hpp"
#include "market/im/send.hpp"

using base::json;

namespace {

// Account passed to every normalization call; the tests expect a sender whose number is 1001, the
// shop in single_chat, to count as mine.
constexpr const char* kAccount = "live-1001";

std::string b64(const json& payload) { return base::base64_encode(payload.dump()); }

// json::update replaces whole top-level values, so message({{"content", {}}}) drops custom and its
// summary entirely, while message({{"messageId", ""}}) keeps every other default.
json message(json extra = json::object()) {
  json m{{"messageId", "m-1"},
         {"createAt", 1700000000500},
         {"sender", {{"uid", "2002@goofish"}}},
         {"content", {{"contentType", 101}, {"custom", {{"summary", "还在吗"}, {"type", 1}}}}}};
  m.update(extra);
  return m;
}

// A single chat of shop 1001 with buyer 2002, as the conversation list carries it.
json single_chat() {
  // Values come in mixed types on purpose: ownerUserType is text while extUserType is a number,
  // and itemId 7001 is a number that OrdinaryConversation expects back as the text "7001".
  json c{{"cid", "55@goofish"},
         {"bizType", "1"},
         {"pairFirst", "1001@goofish"},
         {"pairSecond", "2002@goofish"},
         {"title", "会话标题"},
         {"icon", "//img.alicdn.com/avatar/b.png"},
         {"extension",
          {{"ownerUserId", "2002"}, {"extUserId", "1001"}, {"ownerUserType", "0"}, {"extUserType", 1},
           {"itemId", 7001}, {"itemTitle", "富士 X100V 出租"}, {"itemMainPic", "http://img.alicdn.com/bao/x.jpg"},
           {"itemSellerId", "1001"}, {"orderId", "9001"}, {"title", "小明"}}}};
  // On the user side, redPoint 3 becomes unread, modifyTime becomes sortTime, the text topRank "2"
  // becomes the number 2 and userExtension.redReminder becomes tradeStatus.
  return json{{"type", 1},
              {"singleChatUserConversation",
               {{"visible", 1}, {"redPoint", 3}, {"modifyTime", 1700000000900}, {"topRank", "2"},
                {"userExtension", {{"redReminder", "等待卖家发货"}, {"redReminderStyle", "red"}}},
                {"lastMessage", {{"message", message()}}},
                {"singleChatConversation", c}}}};
}

// A message whose content.custom is exactly `custom`.
json with_custom(json custom) {
  json m = message();
  // Replaces custom as a whole, so its summary and type are gone unless `custom` carries them.
  m["content"]["custom"] = std::move(custom);
  return m;
}

// The system's notification group, with its newest message carrying a card title.
json notification_group(const std::string& title, json red_point = 5) {
  // The card title is nested under dxCard.item.main.exContent; a notification session expects it
  // as lastText in place of the "[通知]" summary.
  json payload = json::object();
  payload["dxCard"]["item"]["main"]["exContent"]["title"] = "您有一笔订单待发货";
  json conversation{{"cid", "88@goofish"}, {"bizType", "53"}, {"extension", {{"title", title}}}};
  json side{{"visible", 1}, {"redPoint", red_point}, {"modifyTime", 1700000000900}};
  // The summary beside data is what lastText falls back to whenever the payload is not used.
  side["lastMessage"]["message"] = with_custom(json{{"data", b64(payload)}, {"summary", "[通知]"}});
  side["groupChatConversation"] = conversation;
  return json{{"type", 2}, {"groupChatUserConversation", side}};
}

json page(std::vector<json> entries) { return json{{"userConvs", entries}}; }

// Returns null when the call fails or does not yield exactly one session, so later comparisons
// fail as assertions instead of reading front() of an empty list.
json one(const json& entry) {
  auto sessions = im::normalize_conversations(kAccount, page({entry}));
  EXPECT_TRUE(sessions.ok()) << sessions.error();
  if (!sessions.ok() || sessions->size() != 1) return nullptr;
  return sessions->front();
}

}  // namespace

TEST(ImNormalize, OrdinaryConversation) {
  // The fixed time 1700000009999 is the value expected as syncedAt; the ScopedClock restores the
  // clock when the test ends.
  base::FixedClock clock(1700000009999);
  base::ScopedClock scoped(clock);
  // Traced from single_chat: id is the cid without its @ suffix, buyer comes from extension.title
  // rather than the conversation title, the scheme-relative icon and item picture gain "https:",
  // time is the message createAt (…500) while sortTime is modifyTime (…900), and recipients are
  // pairFirst and pairSecond in that order.
  EXPECT_EQ(one(single_chat()), (json{
                                    {"id", "55"},
                                    {"cid", "55@goofish"},
                                    {"accountId", "live-1001"},
                                    {"source", "im"},
                                    {"buyer", "小明"},
                                    {"buyerId", "2002"},
                                    {"avatarUrl", "https://img.alicdn.com/avatar/b.png"},
                                    {"itemId", "7001"},
                                    {"itemTitle", "富士 X100V 出租"},
                                    {"itemImageUrl", "https://img.alicdn.com/bao/x.jpg"},
                                    {"sellerId", "1001"},
                                    {"orderId", "9001"},
                                    {"sessionType", 1},
                                    {"userType", 0},
                                    {"peerType", 0},
                                    {"notification", false},
                                    {"recipients", {"1001@goofish", "2002@goofish"}},
                                    {"lastMessageId", "m-1"},
                                    {"lastText", "还在吗"},
                                    {"unread", 3},
                                    {"time", 1700000000500},
                                    {"sortTime", 1700000000900},
                                    {"topRank", 2},
                                    {"tradeStatus", "等待卖家发货"},
                                    {"tradeStyle", "red"},
                                    {"syncedAt", 1700000009999},
                                }));
}

TEST(ImNormalize, WhichEntriesBecomeSessions) {
  // Copies a fresh single_chat and applies one change, so each variant differs from the good entry
  // in only the named way.
  auto with = [](std::function<void(json&)> change) {
    json e = single_chat();
    change(e);
    return e;
  };
  const json invisible = with([](json& e) {
    e["singleChatUserConversation"]["visible"] = 0;
    e["singleChatUserConversation"]["singleChatConversation"].erase("cid");
  });
  const json visible_missing = with([](json& e) {
    e["singleChatUserConversation"].erase("visible");
    e["singleChatUserConversation"]["singleChatConversation"].erase("cid");
  });
  const json no_message = with([](json& e) { e["singleChatUserConversation"]["lastMessage"] = json::object(); });
  const json type_as_text = with([](json& e) { e["type"] = "2"; });

  // Of these six entries, the two not visible and the one with an empty lastMessage are skipped
  // without any cid check, the entry whose type is the text "2" stays a single chat, and of the
  // two groups with bizType 53 only the one titled "全部" is kept.
  auto sessions = im::normalize_conversations(
      kAccount, page({invisible, visible_missing, no_message, type_as_text, notification_group("全部"),
                      notification_group("交易消息")}));
  ASSERT_TRUE(sessions.ok()) << sessions.error();
  ASSERT_EQ(sessions->size(), 2u);
  EXPECT_EQ((*sessions)[0]["userType"], 0);  // the text "2" is no group
  // The kept group is the "全部" one; the "交易消息" group with the same bizType 53 yields no session.
  EXPECT_EQ((*sessions)[1]["id"], "88");

  struct Failing {
    const char* name;
    json reply;
    const char* error;
  };
  // Visible and with a message but no cid: this fails the whole call instead of being skipped.
  const json no_cid = with([](json& e) { e["singleChatUserConversation"]["singleChatConversation"].erase("cid"); });
  const json no_cid_no_message = with([](json& e) {
    // A numeric cid counts as missing; the missing lastMessage alone would skip the entry, so the
    // expected failure shows the cid is checked first.
    e["singleChatUserConversation"]["singleChatConversation"]["cid"] = 55;
    e["singleChatUserConversation"].erase("lastMessage");
  });
  // Type 2 with only a single-chat side present, which gives the entry-type error.
  const json group_without_side = with([](json& e) { e["type"] = 2; });
  // One bad entry fails the whole page even next to a good single_chat(), so no partial list is
  // returned; a bad reply shape, a bad entry type and a missing cid each have their own error
  // text.
  for (const auto& c : std::vector<Failing>{
           {"no list", json::object(), "最近会话结构待适配，已保留本地缓存"},
           {"list not an array", json{{"userConvs", json::object()}}, "最近会话结构待适配，已保留本地缓存"},
           {"reply not an object", json::array(), "最近会话结构待适配，已保留本地缓存"},
           {"missing user side", page({single_chat(), group_without_side}), "会话类型待适配，已保留本地缓存"},
           {"null user side", page({json{{"type", 1}, {"singleChatUserConversation", nullptr}}}),
            "会话类型待适配，已保留本地缓存"},
           {"visible without cid", page({single_chat(), no_cid}), "会话缺少编号"},
           {"cid checked before the message", page({no_cid_no_message}), "会话缺少编号"},
       }) {
    auto r = im::normalize_conversations(kAccount, c.reply);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // An empty list succeeds with no sessions, unlike a missing or non-array list.
  EXPECT_TRUE(im::normalize_conversations(kAccount, page({})).value().empty());
}

TEST(ImNormalize, NotificationConversation) {
  json s = one(notification_group("全部"));
  EXPECT_EQ(s["buyer"], "通知消息");
  EXPECT_EQ(s["notification"], true);
  // A notification's unread is capped at 1: redPoint 5 gives 1, while 0 and the text "-4" both
  // give 0.
  EXPECT_EQ(s["unread"], 1);
  EXPECT_EQ(s["userType"], 2);
  EXPECT_EQ(s["sessionType"], 53);
  EXPECT_EQ(s["lastText"], "您有一笔订单待发货");
  EXPECT_EQ(one(notification_group("全部", 0))["unread"], 0);
  EXPECT_EQ(one(notification_group("全部", "-4"))["unread"], 0);

  // Another kind of group is an ordinary session.
  json other = notification_group("交易消息");
  // Only bizType distinguishes the two groups here; with 54 the uncapped unread 5 and the plain
  // summary come through.
  other["groupChatUserConversation"]["groupChatConversation"]["bizType"] = "54";
  json g = one(other);
  EXPECT_EQ(g["notification"], false);
  EXPECT_EQ(g["unread"], 5);
  EXPECT_EQ(g["lastText"], "[通知]");

  // A payload beyond the size limit is not decoded, here as everywhere: the summary stays.
  json big = notification_group("全部");
  // The pad pushes the encoded payload well past im::kMaxPayloadBytes, so the card title inside is
  // never read.
  json payload{{"dxCard", {{"item", {{"main", {{"exContent", {{"title", "大通知"}}}}}}}}}, {"pad", std::string(1500003, 'p')}};
  big["groupChatUserConversation"]["lastMessage"]["message"]["content"]["custom"]["data"] = b64(payload);
  EXPECT_EQ(one(big)["lastText"], "[通知]");
}

TEST(ImNormalize, BuyerAndPeer) {
  json e = single_chat();
  auto& x = e["singleChatUserConversation"]["singleChatConversation"]["extension"];
  // With both ids removed, the buyer is taken from the pair members that are not the shop:
  // pairSecond gives "2002".
  x.erase("ownerUserId");
  x.erase("extUserId");
  json s = one(e);
  EXPECT_EQ(s["buyerId"], "2002");
  EXPECT_EQ(s["recipients"], (json{"1001@goofish", "2002@goofish"}));
  EXPECT_EQ(s["peerType"], 1);  // ownerUserId "" differs from the buyer: extUserType

  // Every candidate is the shop itself: no buyer, and the missing ownerUserId equals it.
  e["singleChatUserConversation"]["singleChatConversation"]["pairSecond"] = "1001";
  // pairSecond is now the bare "1001", which still counts as the shop, so no buyer remains and the
  // empty owner id matches the empty buyer, letting ownerUserType 4 decide.
  x["ownerUserType"] = 4;
  s = one(e);
  EXPECT_EQ(s["buyerId"], "");
  EXPECT_EQ(s["peerType"], 4);

  // The owner is the buyer: its type decides, even written as text.
  json owner = single_chat();
  // ownerUserId "2002" equals the buyer, so ownerUserType is used and its text "3" is read as the
  // number 3.
  owner["singleChatUserConversation"]["singleChatConversation"]["extension"]["ownerUserType"] = "3";
  EXPECT_EQ(one(owner)["peerType"], 3);
}

TEST(ImNormalize, FieldFallbacks) {
  struct Case {
    const char* name;
    std::function<void(json& u, json& c)> change;
    const char* field;
    json expected;
  };
  // Each case edits either the user side u or the conversation c of a fresh single_chat and checks
  // one output field: bizType must be a digits-only text or an integer in range and otherwise
  // falls back to 1; createAt 0 or missing falls back to modifyTime; snake_case user_extension
  // overrides userExtension only when it is an object; icons off the accepted image host become
  // "".
  const std::vector<Case> cases = {
      {"bizType 11", [](json&, json& c) { c["bizType"] = "11"; }, "sessionType", 11},
      {"bizType empty", [](json&, json& c) { c["bizType"] = ""; }, "sessionType", 1},
      {"bizType sign", [](json&, json& c) { c["bizType"] = "+"; }, "sessionType", 1},
      {"bizType 1a", [](json&, json& c) { c["bizType"] = "1a"; }, "sessionType", 1},
      {"bizType huge", [](json&, json& c) { c["bizType"] = json(18446744073709551615ULL); }, "sessionType", 1},
      {"bizType number", [](json&, json& c) { c["bizType"] = 7; }, "sessionType", 7},
      {"bizType missing", [](json&, json& c) { c.erase("bizType"); }, "sessionType", 1},
      {"createAt 0", [](json& u, json&) { u["lastMessage"]["message"]["createAt"] = 0; }, "time", 1700000000900},
      {"createAt missing", [](json& u, json&) { u["lastMessage"]["message"].erase("createAt"); }, "time",
       1700000000900},
      {"user_extension wins",
       [](json& u, json&) { u["user_extension"] = json{{"redReminder", "交易成功"}}; }, "tradeStatus", "交易成功"},
      {"user_extension not an object", [](json& u, json&) { u["user_extension"] = "x"; }, "tradeStatus",
       "等待卖家发货"},
      {"title fallback", [](json&, json& c) { c["extension"].erase("title"); }, "buyer", "会话标题"},
      {"icon outside the CDN", [](json&, json& c) { c["icon"] = "https://evil.test/a.png"; }, "avatarUrl", ""},
      {"icon fallback",
       [](json&, json& c) {
         c.erase("icon");
         c["extension"]["icon"] = "https://gw.alicdn.com/i.png";
       },
       "avatarUrl", "https://gw.alicdn.com/i.png"},
      {"summary fallback",
       [](json& u, json&) {
         auto& m = u["lastMessage"]["message"];
         m["content"]["custom"].erase("summary");
         m["extension"] = json{{"reminderContent", "[图片]"}};
       },
       "lastText", "[图片]"},
      {"seller id must be text", [](json&, json& c) { c["extension"]["itemSellerId"] = 1001; }, "sellerId", ""},
  };
  for (const auto& c : cases) {
    json e = single_chat();
    auto& u = e["singleChatUserConversation"];
    // u and c are references into e, and c is u's own singleChatConversation, so both edits land
    // in e before it is normalized.
    c.change(u, u["singleChatConversation"]);
    EXPECT_EQ(one(e)[c.field], c.expected) << c.name;
  }
}

TEST(ImNormalize, Message) {
  base::FixedClock clock(1);
  base::ScopedClock scoped(clock);
  // The payload's own text replaces the summary "还在吗"; with no card, image or tip in it, card is
  // null, imageUrl "" and isTip false.
  json m = with_custom(json{{"data", b64(json{{"contentType", 1}, {"text", {{"text", "可以租"}}}})}});
  m["sender"]["uid"] = "1001@goofish";
  // readStatus is copied from the entry, not from the message.
  json entry{{"message", m}, {"readStatus", 2}};
  auto r = im::normalize_message(kAccount, "55", entry);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"id", "m-1"},
                      {"accountId", "live-1001"},
                      {"sessionId", "55"},
                      {"source", "im"},
                      {"text", "可以租"},
                      {"mine", true},
                      {"time", 1700000000500},
                      {"card", nullptr},
                      {"imageUrl", ""},
                      {"isTip", false},
                      {"readStatus", 2}}));
}

TEST(ImNormalize, MessageFields) {
  auto with_payload = [](const json& payload) {
    json m = message();
    m["content"]["custom"]["data"] = b64(payload);
    return json{{"message", m}};
  };
  auto with_sender = [](json sender) {
    json m = message();
    if (sender.is_null())
      m.erase("sender");
    else
      m["sender"] = json{{"uid", sender}};
    return json{{"message", m}};
  };
  // content becomes an empty object, so there is neither payload nor summary, and only the fixed
  // placeholder text remains.
  json no_summary = message({{"content", json::object()}});
  json at_limit_invalid = message();
  // Base64 without its padding is rejected, and the summary stays.
  at_limit_invalid["content"]["custom"]["data"] = "e30";  // unpadded

  struct Case {
    const char* name;
    json entry;
    const char* field;
    json expected;
  };
  const json card_payload{{"dxCard", {{"item", {{"main", {{"exContent", {{"title", "订单"}, {"descInfo", {{"firstLineText", "已付款"}}}, {"button", {{"text", "去发货"}}}}}}}}}}}};
  // mine has three states: true for the shop's own number with or without the @ suffix, false for
  // another number, and null when the uid is not digits before the suffix, is missing or is not
  // text. A tip must be an object to set isTip; image URLs are made absolute and must be on the
  // accepted host, and the first of several pics is used.
  const std::vector<Case> cases = {
      {"own number bare", with_sender("1001"), "mine", true},
      {"other number", with_sender("2002@goofish"), "mine", false},
      {"letters", with_sender("abc@goofish"), "mine", nullptr},
      {"suffix only", with_sender("@goofish"), "mine", nullptr},
      {"no sender", with_sender(nullptr), "mine", nullptr},
      {"number uid", with_sender(1001), "mine", nullptr},
      {"tip", with_payload({{"tip", {{"tip", "对方已确认收货"}}}}), "text", "对方已确认收货"},
      {"tip flag", with_payload({{"tip", {{"tip", "x"}}}}), "isTip", true},
      {"tip not an object", with_payload({{"tip", "x"}}), "isTip", false},
      {"summary when the payload has no text", with_payload({{"image", json::object()}}), "text", "还在吗"},
      {"nothing readable", json{{"message", no_summary}}, "text", "[请在官方聊天查看此消息]"},
      {"card", with_payload(card_payload), "card", (json{{"title", "订单"}, {"description", "已付款"}, {"button", "去发货"}})},
      {"image url", with_payload({{"image", {{"url", "https://img.alicdn.com/p.jpg"}}}}), "imageUrl",
       "https://img.alicdn.com/p.jpg"},
      {"image card", with_payload({{"imageCard", {{"url", "//img.alicdn.com/c.jpg"}}}}), "imageUrl",
       "https://img.alicdn.com/c.jpg"},
      {"first picture", with_payload({{"image", {{"pics", {{{"url", "https://img.alicdn.com/1.jpg"}}, {{"url", "x"}}}}}}}),
       "imageUrl", "https://img.alicdn.com/1.jpg"},
      {"picture on another host", with_payload({{"image", {{"url", "https://evil.test/p.jpg"}}}}), "imageUrl", ""},
      {"payload not padded", json{{"message", at_limit_invalid}}, "text", "还在吗"},
      {"payload not JSON", json{{"message", with_custom(json{{"data", base::base64_encode("{x")}, {"summary", "s"}})}},
       "text", "s"},
      {"read status kept as is", json{{"message", message()}, {"readStatus", {{"a", 1}}}}, "readStatus", json{{"a", 1}}},
      {"read status absent", json{{"message", message()}}, "readStatus", nullptr},
  };
  for (const auto& c : cases) {
    auto r = im::normalize_message(kAccount, "55", c.entry);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ((*r)[c.field], c.expected) << c.name;
  }

  // A payload of exactly the limit is read; one Base64 quantum more and nothing of it is.
  auto padded = [](std::size_t base64_size) {
    json payload{{"text", {{"text", "x"}}}, {"tip", json::object()},
                 {"image", {{"url", "https://img.alicdn.com/p.jpg"}}}, {"pad", ""}};
    const std::size_t bytes = base64_size / 4 * 3;
    // Each 'p' adds exactly one byte to dump(), since it needs no escaping, so the pad tops the
    // payload up to `bytes` exactly.
    payload["pad"] = std::string(bytes - payload.dump().size(), 'p');
    json m = message();
    m["content"]["custom"]["data"] = b64(payload);
    EXPECT_EQ(m["content"]["custom"]["data"].get<std::string>().size(), base64_size);
    return json{{"message", m}};
  };
  // At the limit everything is read: the payload text "x" wins, and the empty tip object alone
  // sets isTip.
  auto at_limit = im::normalize_message(kAccount, "55", padded(im::kMaxPayloadBytes));
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ((*at_limit)["text"], "x");
  EXPECT_EQ((*at_limit)["isTip"], true);
  // Four more characters put it over the limit, and none of the payload is used: no text, card,
  // image or tip.
  auto r = im::normalize_message(kAccount, "55", padded(im::kMaxPayloadBytes + 4));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["text"], "还在吗");
  EXPECT_EQ((*r)["card"], nullptr);
  EXPECT_EQ((*r)["imageUrl"], "");
  EXPECT_EQ((*r)["isTip"], false);

  // An entry without a message, an empty messageId and a numeric one all give the same error.
  for (const json& bad : {json::object(), json{{"message", message({{"messageId", ""}})}},
                          json{{"message", message({{"messageId", 12}})}}}) {
    auto e = im::normalize_message(kAccount, "55", bad);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "消息缺少编号");
  }
}

TEST(ImNormalize, MergeIdList) {
  auto ids = [](std::vector<const char*> v) {
    std::vector<json> records;
    for (auto id : v) records.push_back(json{{"id", id}});
    return records;
  };
  json r{{"sessionIds", json::array()}};
  // Appends the ids of records not yet in the list, keeping first appearance: ["a","b","a"] onto
  // [] gives ["a","b"].
  im::merge_id_list(r, "sessionIds", ids({"a", "b", "a"}));
  EXPECT_EQ(r["sessionIds"], (json{"a", "b"}));
  r["sessionIds"] = json{"b"};
  im::merge_id_list(r, "sessionIds", ids({"a", "b"}));
  EXPECT_EQ(r["sessionIds"], (json{"b", "a"}));
  // A value that is not an array is replaced by a fresh list of the new ids.
  r["sessionIds"] = "a";
  im::merge_id_list(r, "sessionIds", ids({"a"}));
  EXPECT_EQ(r["sessionIds"], (json{"a"}));
  r["recentMessageIds"] = json{1, "x"};
  // Ids are compared as JSON values, so the number 1 and the text "1" both stay.
  im::merge_id_list(r, "recentMessageIds", ids({"x", "1"}));
  EXPECT_EQ(r["recentMessageIds"], (json{1, "x", "1"}));
}

TEST(ImSendImage, AttachPicture) {
  json session{{"accountId", "live-1001"}, {"source", "im"}, {"sessionType", 1}, {"userType", 0},
               {"peerType", 0}, {"buyerId", "2002"}, {"id", "55"}, {"cid", "55@goofish"},
               {"recipients", {"1001", "2002"}}};
  auto request = im::build_text_send_request("live-1001", session, "[图片]", "req").value();
  const json before = request;
  struct Case {
    const char* name;
    json image;
  };
  // Width and height must both be integers from 1 to 20000, and the url must be on the accepted
  // image host; every failure gives the same message and leaves the request untouched.
  for (const auto& c : std::vector<Case>{
           {"width 0", {{"url", "https://img.alicdn.com/a.jpg"}, {"width", 0}, {"height", 10}}},
           {"width 20001", {{"url", "https://img.alicdn.com/a.jpg"}, {"width", 20001}, {"height", 10}}},
           {"negative", {{"url", "https://img.alicdn.com/a.jpg"}, {"width", -5}, {"height", 10}}},
           {"fractional", {{"url", "https://img.alicdn.com/a.jpg"}, {"width", 10.5}, {"height", 10}}},
           {"text", {{"url", "https://img.alicdn.com/a.jpg"}, {"width", "10"}, {"height", 10}}},
           {"height missing", {{"url", "https://img.alicdn.com/a.jpg"}, {"width", 10}}},
           {"other host", {{"url", "https://example.test/a.jpg"}, {"width", 10}, {"height", 10}}},
           {"no url", {{"width", 10}, {"height", 10}}},
       }) {
    auto status = im::attach_image_payload(request, c.image);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), "图片信息无效，请重新选择图片") << c.name;
    EXPECT_EQ(request, before) << c.name;
  }

  // The url is trimmed and made https, and 20000 is still accepted at both width and height.
  ASSERT_TRUE(im::attach_image_payload(request, json{{"url", " //img.alicdn.com/a.jpg "}, {"width", 20000}, {"height", 20000}}).ok());
  const std::string data = request[0]["content"]["custom"]["data"];
  EXPECT_EQ(base::base64_decode(data).value(),
            R"({"contentType":2,"image":{"pics":[{"height":20000,"type":0,"url":"https://img.alicdn.com/a.jpg","width":20000}],"summary":""}})");
  json rest = request;
  // Only custom.data changes; with it put back, the request equals the text request from before.
  rest[0]["content"]["custom"]["data"] = before[0]["content"]["custom"]["data"];
  EXPECT_EQ(rest, before);
}
