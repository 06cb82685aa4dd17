// The recent-conversation sync through the executor, against the fake IM and the fake gateway.
#include <gtest/gtest.h>

#include <regex>

#include "../chat_support.hpp"

namespace shoptest {
namespace {

using fakes::FakeGateway;

// A conversation as the pinned list gives it: with its pin rank.
json pinned_conversation(const std::string& id, const std::string& buyer) {
  json entry = conversation(id, buyer);
  entry["singleChatUserConversation"]["topRank"] = 9;
  return entry;
}

std::vector<std::string> ids_of(const json& list) {
  std::vector<std::string> out;
  for (const json& id : list) out.push_back(id.get<std::string>());
  return out;
}

TEST_F(ChatTest, NewestPageIsStoredWithThePinnedConversationsMergedIn) {
  struct Case {
    std::string name;
    std::vector<json> page, top;
    std::vector<std::string> ids;
    std::string replaced;  // a conversation whose record must be the pinned one
  } cases[] = {
      {"a pinned conversation on the page replaces it in place",
       {conversation("101", "9001"), conversation("102", "9002"), conversation("103", "9003")},
       {pinned_conversation("102", "9002")},
       {"101", "102", "103"},
       "102"},
      {"one not on the page is appended after it",
       {conversation("101", "9001")},
       {pinned_conversation("104", "9004"), pinned_conversation("101", "9001")},
       {"101", "104"},
       "101"},
      {"no pinned conversations", {conversation("101", "9001")}, {}, {"101"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM records");
    add_shop();
    newest_page(conversation_page(c.page, true, 5000));
    pinned(c.top);
    auto r = sync("sync_sessions");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["count"], c.ids.size());
    EXPECT_EQ((*r)["source"], "im");
    EXPECT_EQ((*r)["page"], (json{{"hasMore", true}, {"nextCursor", "5000"}}));
    const json a = account();
    EXPECT_EQ(ids_of(a["sessionIds"]), c.ids);
    EXPECT_EQ(a["chatSource"], "im");
    EXPECT_TRUE(a["chatError"].is_null());
    EXPECT_EQ(a["sessionsSyncedAt"], kNow);
    if (!c.replaced.empty()) {
      EXPECT_EQ(session(c.replaced)->at("topRank"), 9);
    }
    for (const std::string& id : c.ids) EXPECT_EQ(session(id)->at("source"), "im");
  }
  // The list request asks the newest cursor for 50; the pinned request its limit.
  auto lists = im.requests_to(std::string(im::kListNewestPath));
  ASSERT_FALSE(lists.empty());
  EXPECT_EQ(lists[0]["body"], json::array({im::kFirstCursor, 50}));
  auto tops = im.requests_to(std::string(im::kListTopPath));
  ASSERT_FALSE(tops.empty());
  EXPECT_EQ(tops[0]["body"].dump(), R"([{"maxCount":2000,"topRank":9007199254740991}])");
  const json audit_row = audit()[0];
  EXPECT_EQ(audit_row["action"], "更新最近会话");
  EXPECT_EQ(audit_row["status"], "success");
  EXPECT_EQ(audit_row["detail"], "已从官方 IM 通道读取");
}

TEST_F(ChatTest, OlderPageContinuesFromTheSavedCursorWithoutPinnedConversations) {
  add_shop({{"sessionPage", {{"hasMore", true}, {"nextCursor", "5000"}}}, {"sessionIds", {"101"}}});
  im.set_page(std::string(im::kListNewestPath), 5000, conversation_page({conversation("105", "9005")}, false, 0));
  auto r = sync("sync_sessions_more");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"count":1,"page":{"hasMore":false,"nextCursor":"0"},"source":"im"})");
  EXPECT_EQ(ids_of(account()["sessionIds"]), (std::vector<std::string>{"101", "105"}));
  EXPECT_TRUE(im.requests_to(std::string(im::kListTopPath)).empty());

  // The list is complete now: a further continuation opens no connection at all.
  const int connections = im.connections();
  auto again = sync("sync_sessions_more");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->dump(), R"({"count":0,"page":{"hasMore":false,"nextCursor":"0"},"source":"im"})");
  EXPECT_EQ(im.connections(), connections);
  EXPECT_EQ(gateway.calls_to("im_token").size(), 1u);
}

// A refresh whose page stops above where the stored list goes on (more than a page of new
// conversations, after a list read to its end or one still being paged) restores paging from that
// page, so "load older" lists what lies between; a refresh that reaches the stored cursor keeps it.
TEST_F(ChatTest, ARefreshPastTheStoredCursorListsWhatLiesBetween) {
  struct Case {
    std::string name;
    json stored;
    std::int64_t next;       // where the refresh's page goes on
    std::string page;        // the paging state afterwards
  } cases[] = {
      {"complete before", {{"hasMore", false}, {"nextCursor", "0"}}, 7000, R"({"hasMore":true,"nextCursor":"7000"})"},
      {"more at a cursor below the page", {{"hasMore", true}, {"nextCursor", "3000"}}, 7000,
       R"({"hasMore":true,"nextCursor":"7000"})"},
      {"more at a cursor the page reaches", {{"hasMore", true}, {"nextCursor", "3000"}}, 2000,
       R"({"hasMore":true,"nextCursor":"3000"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM records");
    add_shop({{"sessionPage", c.stored}, {"sessionIds", {"101"}}});
    newest_page(conversation_page({conversation("110", "9010")}, true, c.next));
    auto r = sync("sync_sessions");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["page"].dump(), c.page);
    EXPECT_EQ(account()["sessionPage"].dump(), c.page);
  }
  // Paging was under way at 3000 when more than a page of new conversations came: "load older"
  // goes on from the refreshed page and lists the conversation between the two.
  exec("DELETE FROM records");
  add_shop({{"sessionPage", {{"hasMore", true}, {"nextCursor", "3000"}}}, {"sessionIds", {"101"}}});
  newest_page(conversation_page({conversation("110", "9010")}, true, 7000));
  ASSERT_TRUE(sync("sync_sessions").ok());
  im.set_page(std::string(im::kListNewestPath), 7000, conversation_page({conversation("105", "9005")}, true, 3000));
  auto older = sync("sync_sessions_more");
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_EQ(older->dump(), R"({"count":1,"page":{"hasMore":true,"nextCursor":"3000"},"source":"im"})");
  EXPECT_EQ(ids_of(account()["sessionIds"]), (std::vector<std::string>{"101", "110", "105"}));
}

TEST_F(ChatTest, StoredConversationKeepsWhatTheListDoesNotCarry) {
  add_shop();
  const json header = {{"price", "¥1"}, {"subtitle", ""}, {"location", ""}, {"imageUrl", ""}, {"status", ""}};
  const json fresh_profile = {{"profileAt", kNow - 1000}, {"profileVersion", 2}};
  json kept = {{"header", header},
               {"recentMessageIds", {"m1"}},
               {"messagePage", {{"hasMore", false}, {"nextCursor", "0"}}},
               {"messagesSyncedAt", kNow - 5},
               {"buyer", "老名字"},
               {"avatarUrl", "https://img.alicdn.com/a/old.png"},
               {"localNote", "gone"},
               {"unread", 0}};
  kept.update(fresh_profile);
  add_chat("101", kept);
  add_chat("102", kept);
  newest_page(conversation_page({conversation("101", "9001", {{"title", ""}}), conversation("102", "9002")}));
  ASSERT_TRUE(sync("sync_sessions").ok());

  const json first = *session("101");
  for (const char* key :
       {"header", "recentMessageIds", "messagePage", "messagesSyncedAt", "profileAt", "profileVersion"})
    EXPECT_EQ(first[key], kept[key]) << key;
  EXPECT_EQ(first["buyer"], "老名字") << "an empty title keeps the stored name";
  EXPECT_FALSE(first.contains("localNote")) << "fields the list does not make are dropped";
  EXPECT_EQ(first["unread"], 2) << "the marketplace's unread count replaces the local one";
  EXPECT_EQ(session("102")->at("buyer"), "买家9002") << "a given title replaces the stored name";
  // Both profiles are fresh and named: no profile call.
  EXPECT_TRUE(gateway.calls_to("im_user").empty());
}

TEST_F(ChatTest, ProfileIsFetchedWhenMissingStaleOrOfAnotherVersionButNeverForGroups) {
  struct Case {
    std::string name;
    json stored;  // null: no stored record
    bool group;
    bool fetched;
  } cases[] = {
      {"never stored", nullptr, false, true},
      {"taken exactly one day ago",
       {{"profileAt", kNow - 86'400'000}, {"profileVersion", 2}, {"buyer", "甲"}},
       false,
       false},
      {"taken one day and 1 ms ago",
       {{"profileAt", kNow - 86'400'001}, {"profileVersion", 2}, {"buyer", "甲"}},
       false,
       true},
      {"profileAt as text", {{"profileAt", std::to_string(kNow)}, {"profileVersion", 2}, {"buyer", "甲"}}, false, true},
      {"profileAt as a fraction",
       {{"profileAt", double(kNow) + 0.5}, {"profileVersion", 2}, {"buyer", "甲"}},
       false,
       true},
      {"version 1", {{"profileAt", kNow}, {"profileVersion", 1}, {"buyer", "甲"}}, false, true},
      {"no buyer name yet", {{"profileAt", kNow}, {"profileVersion", 2}, {"buyer", ""}}, false, true},
      {"a group, never stored", nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM records");
    add_shop();
    if (!c.stored.is_null()) add_chat("101", c.stored);
    // An empty title, so that a stored name survives and the rule sees it.
    newest_page(conversation_page({conversation("101", "9001", {{"title", ""}}, c.group)}));
    const std::size_t before = gateway.calls_to("im_user").size();
    ASSERT_TRUE(sync("sync_sessions").ok());
    const auto calls = gateway.calls_to("im_user");
    ASSERT_EQ(calls.size() - before, c.fetched ? 1u : 0u);
    const json s = *session("101");
    if (c.fetched) {
      EXPECT_EQ(
          calls.back().data().dump(),
          R"({"isOwner":false,"messageId":"last-101","sessionId":"101","sessionType":1,"type":0,"userId":"9001"})");
      EXPECT_EQ(s["buyer"], "买家9001");
      EXPECT_EQ(s["avatarUrl"], "https://img.alicdn.com/avatar/9001.png");
      EXPECT_EQ(s["profileAt"], kNow);
      EXPECT_EQ(s["profileVersion"], 2);
    }
  }
}

TEST_F(ChatTest, LostLoginOnAProfileStoresNothingButTheNewDeviceId) {
  add_live();  // no device id yet
  add_chat("101", {{"unread", 7}});
  newest_page(conversation_page({conversation("101", "9001"), conversation("102", "9002")}));
  gateway.on("im_user",
             [](const fakes::GatewayCall&) { return FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::过期"}); });
  const std::string error = "AUTH: 登录已过期，请重新登录账号";
  EXPECT_EQ(text_of(sync("sync_sessions")), error);

  const json a = account();
  const std::string device = a["imDeviceId"];
  EXPECT_TRUE(std::regex_match(
      device, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-2200123$")))
      << device;
  EXPECT_EQ(gateway.calls_to("im_token")[0].data()["deviceId"], device);
  EXPECT_EQ(session("101")->at("unread"), 7);
  EXPECT_FALSE(session("102").has_value());
  EXPECT_FALSE(a.contains("sessionIds"));
  EXPECT_EQ(a["status"], "expired");
  EXPECT_EQ(a["chatError"], error);
  EXPECT_EQ(audit()[0]["status"], "failed");

  // A plain network failure of the profile is skipped; the device id made before is reused.
  gateway.on("im_user",
             [](const fakes::GatewayCall&) { return FakeGateway::answer({"SUCCESS::ok"}, json::object(), {}, 502); });
  ASSERT_TRUE(sync("sync_sessions").ok());
  EXPECT_EQ(account()["imDeviceId"], device);
  EXPECT_EQ(gateway.calls_to("im_token")[1].data()["deviceId"], device);
  EXPECT_EQ(session("102")->at("buyer"), "买家9002");
  EXPECT_FALSE(session("102")->contains("profileVersion"));
}

TEST_F(ChatTest, AFailingWriteRollsThePageBack) {
  add_shop({{"sessionIds", {"101"}}});
  add_chat("101", {{"unread", 7}});
  newest_page(conversation_page({conversation("101", "9001"), conversation("102", "9002")}));
  exec(
      "CREATE TEMP TRIGGER refuse_account BEFORE INSERT ON records WHEN NEW.kind='accounts' "
      "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  EXPECT_EQ(text_of(sync("sync_sessions")), "disk refused");
  exec("DROP TRIGGER refuse_account");
  EXPECT_EQ(session("101")->at("unread"), 7);
  EXPECT_FALSE(session("102").has_value());
  EXPECT_EQ(account()["sessionIds"], json::array({"101"}));
}

// A conversation whose cid is only the suffix has the empty id: refused like one without a cid,
// so no record under the empty id is ever stored (nothing could address it, the backup neither).
TEST_F(ChatTest, AConversationWithAnEmptyIdIsRefused) {
  add_shop();
  newest_page(conversation_page({conversation("101", "9001"), conversation("", "9002")}));
  EXPECT_EQ(text_of(sync("sync_sessions")), "会话缺少编号");
  EXPECT_FALSE(session("").has_value());
  EXPECT_FALSE(session("101").has_value());
}

// A stored conversation that cannot be read fails the sync rather than losing what it keeps.
TEST_F(ChatTest, UnreadableStoredConversationFailsTheSync) {
  add_shop();
  add_chat("101", {{"header", {{"price", "¥1"}}}});
  exec("UPDATE records SET body='{broken' WHERE kind='sessions'");
  newest_page(conversation_page({conversation("101", "9001")}));
  auto r = sync("sync_sessions");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(account().contains("sessionIds"));
  EXPECT_EQ(account()["chatError"], r.error());
}

TEST_F(ChatTest, ChannelFailuresAreLabelledAndTheChannelIsClosed) {
  add_shop();
  struct Case {
    std::string name;
    fakes::ImServer::Script list;
    std::string error;
  } cases[] = {
      {"malformed list",
       [](const json& f, int) {
         return std::vector{fakes::ImServer::reply(f, 200, json{{"hasMore", false}})};
       },
       "最近会话结构待适配，已保留本地缓存"},
      {"refused list", [](const json& f, int) { return std::vector{fakes::ImServer::reply(f, 500)}; },
       "最近会话：闲鱼消息通道未返回成功，已保留本地缓存"},
      {"lost IM login", [](const json& f, int) { return std::vector{fakes::ImServer::reply(f, 401)}; },
       "AUTH: 聊天登录失效，请重新验证账号"},
      {"cursor that does not move",
       [](const json& f, int) {
         return std::vector{fakes::ImServer::reply(f, 200, conversation_page({}, true, im::kFirstCursor))};
       },
       "分页游标未前进，请重试更新"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    im.on_path(std::string(im::kListNewestPath), c.list);
    EXPECT_EQ(text_of(sync("sync_sessions")), c.error);
    EXPECT_EQ(account()["chatError"], c.error);
    EXPECT_FALSE(account().contains("sessionIds"));
  }
}

}  // namespace
}  // namespace shoptest
