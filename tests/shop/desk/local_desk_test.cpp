// The chat desk's local records: quick replies, customer notes, flags and settings.
#include <gtest/gtest.h>

#include "shop/desk/local_desk.hpp"
#include "../support.hpp"

namespace shoptest {
namespace {

TEST(FirstChars, CountsCharactersNeverSplitsOne) {
  EXPECT_EQ(desk::first_chars("abc", 2), "ab");
  EXPECT_EQ(desk::first_chars("租赁相机", 2), "租赁");
  EXPECT_EQ(desk::first_chars("a😀b", 2), "a😀");
  EXPECT_EQ(desk::first_chars("ab", 5), "ab");
  EXPECT_EQ(desk::first_chars("", 3), "");
}

TEST_F(ShopTest, AccountIsCheckedBeforeTheActionName) {
  add_demo();
  EXPECT_EQ(text_of(desk::run_local_desk_action(*state, "quick_nothing", {{"accountId", "demo-none"}})), "记录不存在");
  EXPECT_EQ(text_of(desk::run_local_desk_action(*state, "quick_nothing", {{"accountId", kDemo}})), "未知聊天操作");
  EXPECT_EQ(text_of(local("quick_save", {{"accountId", "demo-none"}})), "记录不存在");
}

TEST_F(ShopTest, QuickRepliesCutByCharacters) {
  add_demo();
  const std::string forty_han = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "组";
    return s;
  }();
  auto r = local("quick_save", {{"accountId", kDemo}, {"name", " 问候 "}, {"text", "您好"},
                                {"group", forty_han + "多"}, {"shortcut", std::string(31, 's')}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["group"], forty_han);
  EXPECT_EQ((*r)["shortcut"], std::string(30, 's'));
  EXPECT_EQ((*r)["name"], "问候");
  const std::string id = (*r)["id"];
  EXPECT_EQ(id.size(), 36u);
  clock_.set(kNow + 1);
  auto again = local("quick_save", {{"accountId", kDemo}, {"id", id}, {"name", "n"}, {"text", "t"}});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)["group"], "");
  EXPECT_EQ((*again)["updatedAt"], kNow + 1);
  EXPECT_EQ(all(store::kind::kQuickReplies).size(), 1u);
  EXPECT_EQ(text_of(local("quick_save", {{"accountId", kDemo}, {"name", "n"}, {"text", std::string(12001, 't')}})),
            "text 不能为空且不能超过 12000 字节");
  EXPECT_EQ(text_of(local("quick_remove", {{"accountId", kDemo}, {"id", id}})), R"({"ok":true})");
  EXPECT_EQ(text_of(local("quick_remove", {{"accountId", kDemo}, {"id", id}})), R"({"ok":true})");
  EXPECT_TRUE(all(store::kind::kQuickReplies).empty());
}

TEST_F(ShopTest, CustomerNoteBelongsToTheBuyer) {
  add_demo();
  add_session(kDemo, "S1", {{"buyerId", "buyer-7"}});
  add_session(kDemo, "S2", {{"buyerId", "buyer-7"}});
  add_session(kDemo, "S3", {{"buyerId", " "}});
  auto r = local("customer_save", {{"accountId", kDemo}, {"sessionId", "S1"}, {"name", std::string(61, 'n')},
                                   {"note", " 备注 "}, {"tags", "老客"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["id"], "buyer-7");
  EXPECT_EQ((*r)["name"], std::string(60, 'n'));
  EXPECT_EQ((*r)["note"], " 备注 ");
  ASSERT_TRUE(local("customer_save", {{"accountId", kDemo}, {"sessionId", "S2"}, {"note", "换了"}}).ok());
  ASSERT_EQ(all(store::kind::kCustomers).size(), 1u);
  EXPECT_EQ(all(store::kind::kCustomers)[0]["note"], "换了");

  // The note limit is in bytes: 4001 three-byte characters are over it.
  std::string long_note;
  for (int i = 0; i < 4001; ++i) long_note += "备";
  EXPECT_EQ(text_of(local("customer_save", {{"accountId", kDemo}, {"sessionId", "S1"}, {"note", long_note}})),
            "备注不能超过 4000 字");
  EXPECT_TRUE(local("customer_save", {{"accountId", kDemo}, {"sessionId", "S1"}, {"note", std::string(12000, 'x')}}).ok());
  EXPECT_EQ(text_of(local("customer_save", {{"accountId", kDemo}, {"sessionId", "S3"}})),
            "buyerId 不能为空且不能超过 100 字节");
  EXPECT_EQ(text_of(local("customer_save", {{"accountId", kDemo}, {"sessionId", "none"}})), "记录不存在");
}

TEST_F(ShopTest, FlagsAndSettingsDefaults) {
  add_demo();
  add_session(kDemo, "S1");
  auto meta = local("session_meta_save", {{"accountId", kDemo}, {"sessionId", "S1"}, {"pinned", "true"}, {"done", true}});
  EXPECT_EQ(text_of(meta), R"({"accountId":"demo-shop","done":true,"id":"S1","pinned":false})");
  EXPECT_EQ(text_of(local("session_meta_save", {{"accountId", kDemo}, {"sessionId", "none"}})), "记录不存在");
  auto settings = local("chat_settings_save", {{"accountId", kDemo}});
  EXPECT_EQ(text_of(settings),
            R"({"accountId":"demo-shop","id":"demo-shop","sound":false,"suggest":true,"updatedAt":1700000000000})");
}

}  // namespace
}  // namespace shoptest
