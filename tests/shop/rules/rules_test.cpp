// Reply rules: the shared match table, saving, testing and the draft run.
#include <gtest/gtest.h>

#include "shop/rules/rules.hpp"
#include "../support.hpp"

namespace shoptest {
namespace {

TEST(RuleMatch, SharedCaseTable) {
  const json table = read_contract("rule-match.json");
  ASSERT_FALSE(table["cases"].empty());
  for (const json& c : table["cases"]) {
    EXPECT_EQ(service::rule_matches(c["rule"], c["text"].get<std::string>()), c["matches"].get<bool>())
        << c["name"].get<std::string>();
  }
}

// A stored rule that is enabled and matches any keyword, with its id reused as its name.
json rule(const std::string& id, json keywords, std::int64_t priority, std::string reply,
          const std::string& account = kDemo) {
  return {{"id", id},         {"accountId", account}, {"name", id},         {"keywords", std::move(keywords)},
          {"reply", reply},   {"enabled", true},      {"matchMode", "any"}, {"priority", priority}};
}

// mine is true for the seller's messages and false for the buyer's; RuleRun also passes null.
json message(const std::string& id, const std::string& session, const std::string& text, json mine, std::int64_t time,
             const std::string& account = kDemo) {
  return {{"id", id}, {"accountId", account}, {"sessionId", session}, {"text", text}, {"mine", std::move(mine)},
          {"time", time}};
}

TEST_F(ShopTest, RuleSaveChecksKeywordsFirstAndShapesTheRule) {
  add_demo();
  const std::string invalid = "请输入 1 至 20 个有效关键词，每个不超过 100 字节";
  struct Case {
    std::string name;
    json keywords;
    std::string expect;
  } cases[] = {
      {"one text", "租金", "请填写关键词"},
      {"missing", nullptr, "请填写关键词"},
      {"empty list", json::array(), invalid},
      {"21 keywords", json(std::vector<std::string>(21, "k")), invalid},
      {"a number", json::array({"a", 1}), invalid},
      {"spaces only", json::array({"\u3000 "}), invalid},
      {"101 bytes", json::array({std::string(101, 'k')}), invalid},
      {"100 bytes with spaces", json::array({" " + std::string(100, 'k')}), invalid},
  };
  // A bare text counts as missing keywords. A list fails with the shared message when it is empty,
  // has over 20 entries, holds a non-string, is blank after trimming (U+3000 included), or exceeds
  // 100 bytes. Bytes are counted before trimming, as " " plus 100 bytes shows.
  for (const auto& c : cases) {
    json payload = {{"accountId", kDemo}, {"reply", "r"}};  // no name: the keywords decide first
    if (!c.keywords.is_null()) payload["keywords"] = c.keywords;
    EXPECT_EQ(text_of(local("rule_save", payload)), c.expect) << c.name;
  }
  // The unknown account is refused although keywords is a bare string, so the account is checked
  // before the keywords.
  EXPECT_EQ(text_of(local("rule_save", {{"accountId", "demo-none"}, {"keywords", "x"}})), "记录不存在");

  struct Shape {
    json priority, mode, enabled;
    std::int64_t stored_priority;
    std::string stored_mode;
    bool stored_enabled;
  } shapes[] = {
      {150, "all", true, 100, "all", true},      {-5, "exact", false, 0, "exact", false},
      {7.5, "ALL", "no", 0, "any", true},        {"9", nullptr, nullptr, 0, "any", true},
      {json(18446744073709551615ull), "any", 1, 0, "any", true},
  };
  // Priority 150 becomes 100 and -5 becomes 0, while 7.5, "9" and 2^64-1 all become 0. matchMode
  // must be an exact known word, so "ALL" or a missing one gives "any". Only false disables a
  // rule, so "no", 1 and a missing value leave it enabled.
  for (const auto& s : shapes) {
    json payload = {{"accountId", kDemo}, {"name", " 租金 "}, {"keywords", {" Hello "}}, {"reply", " 三天起租 "}};
    if (!s.priority.is_null()) payload["priority"] = s.priority;
    if (!s.mode.is_null()) payload["matchMode"] = s.mode;
    if (!s.enabled.is_null()) payload["enabled"] = s.enabled;
    auto r = local("rule_save", payload);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["priority"], s.stored_priority) << s.priority;
    EXPECT_EQ((*r)["matchMode"], s.stored_mode) << s.mode;
    EXPECT_EQ((*r)["enabled"], s.stored_enabled) << s.enabled;
    // Name and reply are trimmed, but keywords are kept as typed.
    EXPECT_EQ((*r)["keywords"], json::array({" Hello "}));
    EXPECT_EQ((*r)["name"], "租金");
    EXPECT_EQ((*r)["reply"], "三天起租");
    EXPECT_EQ((*r)["id"].get<std::string>().size(), 36u);
  }
  auto first = local("rule_save", {{"accountId", kDemo}, {"id", "r1"}, {"name", "a"}, {"keywords", {"a"}}, {"reply", "x"}});
  // The id is trimmed, so " r1 " saves over r1 and its name becomes "b".
  auto second = local("rule_save", {{"accountId", kDemo}, {"id", " r1 "}, {"name", "b"}, {"keywords", {"b"}}, {"reply", "y"}});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(find(store::kind::kRules, kDemo, "r1")->at("name"), "b");
  EXPECT_EQ(text_of(local("rule_save", {{"accountId", kDemo}, {"id", "   "}, {"keywords", {"a"}}})),
            "id 不能为空且不能超过 100 字节");
  // Removing a record that does not exist, even for an unknown account, still answers ok.
  EXPECT_EQ(text_of(local("rule_remove", {{"accountId", "demo-none"}, {"id", "never"}})), R"({"ok":true})");
}

TEST_F(ShopTest, RuleTestListsMatchesInStorageOrder) {
  add_demo();
  put(store::kind::kRules, rule("low", {"租"}, 1, "a"));
  put(store::kind::kRules, rule("other-shop", {"租"}, 50, "b", "demo-other"));
  put(store::kind::kRules, rule("high", {"租金"}, 90, "c"));
  put(store::kind::kRules, rule("miss", {"押金"}, 99, "d"));
  auto r = local("rule_test", {{"accountId", kDemo}, {"text", "租金多少"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // Matches keep storage order: low comes before high despite its lower priority, and other-shop
  // and miss are left out.
  ASSERT_EQ((*r)["matches"].size(), 2u);
  EXPECT_EQ((*r)["matches"][0]["id"], "low");
  EXPECT_EQ((*r)["matches"][1]["id"], "high");
  // The match is the whole stored rule, unchanged.
  EXPECT_EQ((*r)["matches"][1], rule("high", {"租金"}, 90, "c"));
}

TEST(RuleOrder, StableByPriority) {
  std::vector<json> rules = {rule("a", {"x"}, 10, ""), rule("b", {"x"}, 50, ""), rule("c", {"x"}, 10, ""),
                             {{"id", "d"}},             rule("e", {"x"}, 50, "")};
  service::sort_rules_by_priority(rules);
  std::string order;
  for (const json& r : rules) order += r["id"].get<std::string>();
  // Descending priority with ties kept in input order: b before e at 50, a before c at 10, and d,
  // with no priority, last.
  EXPECT_EQ(order, "beacd");
}

class RuleRun : public ShopTest {
 protected:
  // r50 and r50b tie at 50 with r50 stored first, so the stable priority order picks r50. Each
  // session covers one way the latest message is chosen.
  RuleRun() {
    add_demo();
    for (const char* s : {"S1", "S2", "S3", "S4", "S5"}) add_session(kDemo, s);
    put(store::kind::kRules, rule("r10", {"租"}, 10, "十"));
    put(store::kind::kRules, rule("r50", {"租"}, 50, "五十"));
    put(store::kind::kRules, rule("r50b", {"租"}, 50, "后存"));
    // S1: the buyer's latest message matches; an older seller message comes first in storage.
    put(store::kind::kMessages, message("m2", "S1", "租金多少", false, 200));
    put(store::kind::kMessages, message("m1", "S1", "好的", true, 100));
    // S2: the seller spoke last, although an earlier buyer message matches.
    put(store::kind::kMessages, message("m3", "S2", "租吗", false, 100));
    put(store::kind::kMessages, message("m4", "S2", "在的", true, 200));
    // S3: equal times: the later stored message is the latest one.
    put(store::kind::kMessages, message("m5", "S3", "没事", false, 300));
    put(store::kind::kMessages, message("m6", "S3", "还能租吗", false, 300));
    // S4: the seller already typed a draft.
    put(store::kind::kMessages, message("m7", "S4", "租", false, 1));
    put(store::kind::kDrafts, {{"id", "S4"}, {"accountId", kDemo}, {"sessionId", "S4"}, {"text", "手打"}});
    // S5: no matching rule; mine null counts as not the buyer's.
    put(store::kind::kMessages, message("m8", "S5", "你好", false, 1));
    put(store::kind::kMessages, message("m9", "S5", "租", nullptr, 2));
  }
  // Counts the keys in the dedup table by a direct query.
  std::int64_t dedup_rows() {
    return with_conn([](store::Connection& c) {
      auto q = c.query_once("SELECT count(*) FROM dedup");
      EXPECT_TRUE(q->step().value());
      return q->column_int64(0);
    });
  }
};

TEST_F(RuleRun, WritesOneDraftPerConversationByPriority) {
  auto r = local("rule_run", {{"accountId", kDemo}});
  // Count 2 is S1 and S3; S2, S4 and S5 are skipped for the reasons given in the fixture.
  EXPECT_EQ(text_of(r), R"({"count":2})");
  json d1 = *find(store::kind::kDrafts, kDemo, "S1");
  EXPECT_EQ(d1, (json{{"accountId", kDemo}, {"id", "S1"}, {"ruleId", "r50"}, {"sessionId", "S1"}, {"text", "五十"},
                      {"time", kNow}}));
  EXPECT_EQ(find(store::kind::kDrafts, kDemo, "S3")->at("ruleId"), "r50");
  EXPECT_FALSE(find(store::kind::kDrafts, kDemo, "S2").has_value());
  EXPECT_EQ(find(store::kind::kDrafts, kDemo, "S4")->at("text"), "手打");
  EXPECT_FALSE(find(store::kind::kDrafts, kDemo, "S5").has_value());
  EXPECT_EQ(audit()[0]["detail"], "生成 2 条草稿，未发送消息");
  // The key joins shop, session, latest message and rule with colons, so one message and rule pair
  // is drafted once.
  EXPECT_EQ(with_conn([](store::Connection& c) { return store::has_dedup(c, "demo-shop:S1:m2:r50").value(); }), true);

  // Again: nothing new; after the seller clears a rule draft it is not written again.
  EXPECT_EQ(text_of(local("rule_run", {{"accountId", kDemo}})), R"({"count":0})");
  // Each run writes its own audit row even when it drafts nothing, hence two rows.
  EXPECT_EQ(audit()[0]["detail"], "生成 0 条草稿，未发送消息");
  EXPECT_EQ(audit().size(), 2u);
  // Empty text clears S1's draft, but its dedup key stays, so the next run writes nothing there.
  ASSERT_TRUE(local("draft_store", {{"accountId", kDemo}, {"sessionId", "S1"}, {"text", ""}}).ok());
  EXPECT_EQ(text_of(local("rule_run", {{"accountId", kDemo}})), R"({"count":0})");
  EXPECT_FALSE(find(store::kind::kDrafts, kDemo, "S1").has_value());

  // A new matching buyer message gets its draft.
  put(store::kind::kMessages, message("m10", "S1", "租一天", false, 900));
  // m10 has a later time, so it becomes S1's latest buyer message and yields a new key.
  EXPECT_EQ(text_of(local("rule_run", {{"accountId", kDemo}})), R"({"count":1})");
}

TEST_F(RuleRun, AFailureRollsBackKeysDraftsAndAuditRow) {
  fail_inserts("audit");
  // The failed audit insert also undoes the run's dedup keys and drafts, and the run answers with
  // the store's refusal text.
  EXPECT_EQ(text_of(local("rule_run", {{"accountId", kDemo}})), "disk refused");
  EXPECT_EQ(dedup_rows(), 0);
  EXPECT_FALSE(find(store::kind::kDrafts, kDemo, "S1").has_value());
  exec("DROP TRIGGER fail_audit");
  EXPECT_TRUE(audit().empty());
  // Since nothing was kept from the failed run, the next run drafts the same two conversations.
  EXPECT_EQ(text_of(local("rule_run", {{"accountId", kDemo}})), R"({"count":2})");
}

}  // namespace
}  // namespace shoptest
