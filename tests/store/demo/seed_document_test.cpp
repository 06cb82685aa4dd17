// The embedded seed document: its shape, counts, ids, links and times are what the demo desk and
// its tests rely on, so they are checked here record by record.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "store/demo/seed.hpp"

using base::json;

namespace {

// The largest time in the document; TimesAreFixedWithinFourDaysOfTheNewest checks that no record
// is newer.
constexpr std::int64_t kNewest = 1794218474147;
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kDay = base::kDayMs;

// Parsed once and shared by every test in this file.
const json& doc() {
  static const json d = base::parse(store::demo_seed_document()).value();
  return d;
}

std::string text(const json& v, const char* key) { return std::string(base::json_text(v, key)); }

// Linear scan returning the first match; a missing id adds a failure and returns a shared default
// json.
const json& by_id(const char* kind, const std::string& id) {
  for (const auto& r : doc().at(kind))
    if (text(r, "id") == id) return r;
  static const json none;
  ADD_FAILURE() << kind << " " << id << " missing";
  return none;
}

}  // namespace

TEST(DemoSeedDocument, IsAnObjectOfArraysWithTheKindCounts) {
  ASSERT_TRUE(doc().is_object());
  std::map<std::string, std::size_t> counts;
  for (const auto& [kind, records] : doc().items()) {
    ASSERT_TRUE(records.is_array()) << kind;
    counts[kind] = records.size();
  }
  const std::map<std::string, std::size_t> want = {{"accounts", 2}, {"items", 6},  {"messages", 15},
                                                   {"orders", 5},   {"rules", 2},  {"sessions", 5}};
  EXPECT_EQ(counts, want);
}

// Ids only need to be unique within one kind, since the set starts empty for each kind.
TEST(DemoSeedDocument, EveryRecordHasAStoreKeyAndUniqueIds) {
  for (const auto& [kind, records] : doc().items()) {
    std::set<std::string> ids;
    for (const auto& r : records) {
      ASSERT_TRUE(r.is_object()) << kind;
      ASSERT_TRUE(r.contains("id") && r["id"].is_string()) << kind;
      ASSERT_TRUE(r.contains("accountId") && r["accountId"].is_string()) << kind;
      EXPECT_TRUE(ids.insert(text(r, "id")).second) << kind << " " << r["id"];
      const std::string account = text(r, "accountId");
      EXPECT_TRUE(account == "demo-studio" || account == "demo-life") << kind << " " << account;
    }
  }
}

TEST(DemoSeedDocument, Accounts) {
  struct Case { const char* id; const char* name; const char* color; } cases[] = {
      {"demo-studio", "拾光数码", "yellow"}, {"demo-life", "慢慢生活", "mint"}};
  ASSERT_EQ(doc()["accounts"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const json& a = doc()["accounts"][i];
    EXPECT_EQ(text(a, "id"), cases[i].id);
    EXPECT_EQ(text(a, "accountId"), cases[i].id);
    EXPECT_EQ(text(a, "name"), cases[i].name);
    EXPECT_EQ(text(a, "color"), cases[i].color);
    EXPECT_EQ(text(a, "mode"), "demo");
    EXPECT_EQ(text(a, "status"), "demo");
    // Both accounts sit one millisecond before the newest time.
    EXPECT_EQ(base::int_member(a, "updatedAt"), kNewest - 1);
  }
}

TEST(DemoSeedDocument, Items) {
  const char* owners[] = {"demo-studio", "demo-studio", "demo-studio", "demo-life", "demo-life", "demo-studio"};
  const char* arts[] = {"camera", "headphones", "keyboard", "lamp", "coffee", "book"};
  const json& items = doc()["items"];
  ASSERT_EQ(items.size(), 6u);
  // Starting values any real price replaces, so lo and hi end as the smallest and largest of the
  // six prices.
  std::int64_t lo = INT64_MAX, hi = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    const json& it = items[i];
    EXPECT_EQ(text(it, "id"), "i" + std::to_string(i + 1));
    EXPECT_EQ(text(it, "accountId"), owners[i]);
    EXPECT_EQ(text(it, "art"), arts[i]);
    EXPECT_EQ(text(it, "status"), "在售");
    EXPECT_FALSE(text(it, "title").empty());
    EXPECT_FALSE(text(it, "category").empty());
    for (const char* k : {"views", "browse", "want", "updatedAt"})
      EXPECT_TRUE(base::int_member(it, k).has_value()) << k;
    const auto price = base::int_member(it, "priceFen");
    ASSERT_TRUE(price);
    lo = std::min(lo, *price);
    hi = std::max(hi, *price);
  }
  EXPECT_EQ(lo, 26000);
  EXPECT_EQ(hi, 820000);
  EXPECT_EQ(text(items[0], "title"), "富士 X100V 复古数码相机");
  EXPECT_EQ(text(items[0], "category"), "数码相机");
}

TEST(DemoSeedDocument, SessionsAndTheirMessages) {
  struct Case { const char* item; int unread; } cases[] = {
      {"i1", 2}, {"i2", 1}, {"i4", 1}, {"i5", 0}, {"i3", 0}};
  const json& sessions = doc()["sessions"];
  ASSERT_EQ(sessions.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const json& s = sessions[i];
    const std::string sid = "s" + std::to_string(i + 1);
    EXPECT_EQ(text(s, "id"), sid);
    EXPECT_EQ(text(s, "itemId"), cases[i].item);
    EXPECT_EQ(text(s, "accountId"), text(by_id("items", cases[i].item), "accountId"));
    EXPECT_EQ(text(s, "buyerId"), "buyer-" + sid);
    EXPECT_FALSE(text(s, "buyer").empty());
    EXPECT_EQ(base::int_member(s, "unread"), cases[i].unread);
    // Sessions step back 15 minutes each, so s3's time is kNewest - 30 minutes.
    const std::int64_t time = kNewest - 15 * kMinute * static_cast<std::int64_t>(i);
    EXPECT_EQ(base::int_member(s, "time"), time);

    // Three messages: the buyer's opening, the shop's reply, the buyer's last one.
    std::int64_t previous = 0;
    for (int n = 1; n <= 3; ++n) {
      const json& m = by_id("messages", sid + "-" + std::to_string(n));
      EXPECT_EQ(text(m, "sessionId"), sid);
      EXPECT_EQ(text(m, "accountId"), text(s, "accountId"));
      ASSERT_TRUE(m.contains("mine") && m["mine"].is_boolean());
      // Only the second message, the shop's reply, is marked mine.
      EXPECT_EQ(m["mine"].get<bool>(), n == 2);
      const auto t = base::int_member(m, "time");
      ASSERT_TRUE(t);
      EXPECT_GT(*t, previous);
      previous = *t;
    }
    EXPECT_EQ(text(by_id("messages", sid + "-1"), "text"), "你好，请问这个还在吗？");
    EXPECT_EQ(text(by_id("messages", sid + "-2"), "text"),
              "在的，实物拍摄，描述里有详细成色。有什么想了解的可以问我～");
    const json& last = by_id("messages", sid + "-3");
    EXPECT_EQ(text(last, "text"), text(s, "lastText"));
    // The last message carries the session's time and text.
    EXPECT_EQ(base::int_member(last, "time"), time);
  }
}

TEST(DemoSeedDocument, OrdersFollowTheirItems) {
  const char* statuses[] = {"待发货", "待付款", "已发货", "交易成功", "待发货"};
  const json& orders = doc()["orders"];
  ASSERT_EQ(orders.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const json& o = orders[i];
    // Order i belongs to item i + 1, so the five orders cover i1 to i5 and copy their account,
    // title, art and price.
    const json& item = by_id("items", "i" + std::to_string(i + 1));
    EXPECT_EQ(text(o, "id"), "DEMO2026110" + std::to_string(i + 1));
    EXPECT_EQ(text(o, "itemId"), text(item, "id"));
    EXPECT_EQ(text(o, "accountId"), text(item, "accountId"));
    EXPECT_EQ(text(o, "title"), text(item, "title"));
    EXPECT_EQ(text(o, "art"), text(item, "art"));
    EXPECT_EQ(base::int_member(o, "amountFen"), base::int_member(item, "priceFen"));
    EXPECT_EQ(text(o, "status"), statuses[i]);
    EXPECT_FALSE(text(o, "buyer").empty());
    // Each order is one day older than the last, so the fifth sits at kNewest - 4 days, exactly
    // the lower bound checked below.
    EXPECT_EQ(base::int_member(o, "updatedAt"), kNewest - kDay * static_cast<std::int64_t>(i));
  }
}

TEST(DemoSeedDocument, Rules) {
  const json& rules = doc()["rules"];
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(text(rules[0], "id"), "rule-shipping");
  EXPECT_EQ(text(rules[0], "name"), "发货时间说明");
  EXPECT_EQ(rules[0]["keywords"], json({"发货", "多久"}));
  EXPECT_EQ(text(rules[1], "id"), "rule-price");
  EXPECT_EQ(text(rules[1], "name"), "议价友好回复");
  EXPECT_EQ(rules[1]["keywords"], json({"便宜", "最低", "包邮"}));
  for (const auto& r : rules) {
    EXPECT_EQ(text(r, "accountId"), "demo-studio");
    EXPECT_EQ(r["enabled"], json(true));
    EXPECT_FALSE(text(r, "reply").empty());
    // Rules carry neither a match mode nor a priority key.
    EXPECT_FALSE(r.contains("matchMode"));
    EXPECT_FALSE(r.contains("priority"));
  }
}

TEST(DemoSeedDocument, TimesAreFixedWithinFourDaysOfTheNewest) {
  std::int64_t newest = 0;
  for (const auto& [kind, records] : doc().items())
    for (const auto& r : records)
      for (const char* key : {"time", "updatedAt"})
        if (auto t = base::int_member(r, key)) {
          newest = std::max(newest, *t);
          // The bound is inclusive, so the oldest order at exactly four days back passes.
          EXPECT_GE(*t, kNewest - 4 * kDay) << kind << " " << r["id"];
        }
  EXPECT_EQ(newest, kNewest);
}
