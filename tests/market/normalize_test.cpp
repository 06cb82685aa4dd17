// Normalisation of gateway JSON into workspace records.
#include <gtest/gtest.h>

#include <limits>

#include "base/clock.hpp"
#include "market/normalize.hpp"

using base::json;

namespace {

// text_at tries dotted paths in order. The first one present and not null decides, even when it
// holds an empty string or an object (both give ""). Numbers are rendered as text.
TEST(Lookup, FirstPresentNonNullCandidateDecides) {
  json v = {{"a", {{"b", nullptr}, {"c", ""}, {"o", {{"x", 1}}}}}, {"n", 12}, {"f", 2.5}, {"s", "t"}, {"neg", -7},
            {"arr", json::array({1})}};
  EXPECT_EQ(normalize::text_at(v, {"a.b", "a.c", "s"}), "");   // null skipped, empty string decides
  EXPECT_EQ(normalize::text_at(v, {"a.o", "s"}), "");          // an object stops the search
  EXPECT_EQ(normalize::text_at(v, {"missing", "a.b", "s"}), "t");
  EXPECT_EQ(normalize::text_at(v, {"n"}), "12");
  EXPECT_EQ(normalize::text_at(v, {"neg"}), "-7");
  EXPECT_EQ(normalize::text_at(v, {"f"}), "2.5");
  // A path that runs through a string or through an array index finds nothing.
  EXPECT_EQ(normalize::text_at(v, {"s.x", "arr.0"}), "");  // through a non-object or an array: nothing
  EXPECT_EQ(normalize::lookup_path(v, {"a.b"}), nullptr);
}

// int_at accepts JSON integers, and strings made only of an optional sign and digits that fit
// int64. Anything else gives 0: floats even when whole, bools, exponents, and
// "9223372036854775808", one past the int64 maximum, as well as the largest unsigned value.
TEST(Lookup, IntegerReadings) {
  struct Case {
    json value;
    std::int64_t expect;
  } cases[] = {
      {12, 12},          {-3, -3},   {"42", 42},          {"+42", 42},   {"-42", -42},
      {"4 2", 0},        {"", 0},    {"-", 0},             {1.5, 0},      {2.0, 0},
      {true, 0},         {"1e3", 0}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 0},   {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {json(18446744073709551615ull), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize::int_at(json{{"k", c.value}}, {"k"}), c.expect) << c.value.dump();
}

// money_fen first tries the fen paths, which need a non-negative integer or digit string, then the
// yuan paths. Yuan text may carry ¥ or ￥ and thousands commas and is rounded half away from zero:
// "0.285" is 28.5 fen, so 29, and "0.005" gives 1. A negative amount gives null, except for
// negative zero. Overflow to 1e400 gives null, while 1e30 saturates to the int64 maximum.
TEST(Money, PathsAndRounding) {
  struct Case {
    json value;
    json expect;
  } cases[] = {
      {{{"fen", 3500}}, 3500},
      {{{"fen", "3500"}}, 3500},
      {{{"fen", 35.5}, {"yuan", "12"}}, 1200},      // fractional fen falls through to yuan
      {{{"fen", "35.5"}, {"yuan", "12"}}, 1200},
      {{{"fen", nullptr}, {"yuan", 12}}, 1200},
      {{{"yuan", "¥1,234.50"}}, 123450},
      {{{"yuan", "￥35"}}, 3500},
      {{{"yuan", "35.00"}}, 3500},
      {{{"yuan", "0.285"}}, 29},                    // exact decimal: halves away from zero
      {{{"yuan", "0.284"}}, 28},
      {{{"yuan", "0.005"}}, 1},
      {{{"yuan", "0.004"}}, 0},
      {{{"yuan", 19.99}}, 1999},
      {{{"yuan", "1e2"}}, 10000},
      {{{"yuan", "+.5"}}, 50},
      {{{"yuan", "5."}}, 500},
      {{{"yuan", "-0"}}, 0},
      {{{"yuan", "-0.00"}}, 0},
      {{{"yuan", "-5"}}, nullptr},
      {{{"yuan", "-0.01"}}, nullptr},
      {{{"fen", -100}, {"yuan", "2"}}, 200},         // a negative fen amount is no amount
      {{{"fen", "-100"}}, nullptr},
      {{{"yuan", "inf"}}, nullptr},
      {{{"yuan", "NaN"}}, nullptr},
      {{{"yuan", "infinity"}}, nullptr},
      {{{"yuan", "0x10"}}, nullptr},
      {{{"yuan", "1e400"}}, nullptr},
      {{{"yuan", "1e-400"}}, 0},
      {{{"yuan", "1e30"}}, std::numeric_limits<std::int64_t>::max()},
      {{{"yuan", " 12"}}, nullptr},
      {{{"yuan", "12元"}}, nullptr},
      {{{"yuan", ""}}, nullptr},
      {{{"yuan", "."}}, nullptr},
      {{{"yuan", "1e"}}, nullptr},
      {{{"yuan", true}}, nullptr},
      {json::object(), nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize::money_fen(c.value, {"fen"}, {"yuan"}), c.expect) << c.value.dump();
}

// An empty result means refused. Accepted URLs are trimmed, have their scheme and host
// lower-cased, are upgraded to https, get "/" for an empty path, and have dot segments (including
// encoded ones) resolved. Any port, user info, a host outside the accepted domains or with an
// empty or trailing label, an encoded host, another scheme, bad characters or escapes, non-ASCII,
// a second '#' and relative or empty input are refused.
TEST(ImageUrl, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://img.alicdn.com/bao/uploaded/i4/O1CN01_!!0-fleamarket.jpg_400x400.jpg",
       "https://img.alicdn.com/bao/uploaded/i4/O1CN01_!!0-fleamarket.jpg_400x400.jpg"},
      {"//gw.alicdn.com/a.jpg", "https://gw.alicdn.com/a.jpg"},
      {"http://img.alicdn.com/a.jpg", "https://img.alicdn.com/a.jpg"},
      {"  HTTPS://IMG.AliCDN.com/A.jpg?x=1#f ", "https://img.alicdn.com/A.jpg?x=1#f"},
      {"https://alicdn.com", "https://alicdn.com/"},
      {"https://a.taobaocdn.com/x/./y/../z.png", "https://a.taobaocdn.com/x/z.png"},
      {"https://a.taobaocdn.com/%2e%2E/z.png", "https://a.taobaocdn.com/z.png"},
      {"https://img.alicdn.com/a%20b.jpg", "https://img.alicdn.com/a%20b.jpg"},
      {"https://img.alicdn.com:443/a.jpg", ""},
      {"https://img.alicdn.com:8443/a.jpg", ""},
      {"https://user@img.alicdn.com/a.jpg", ""},
      {"https://user:pw@img.alicdn.com/a.jpg", ""},
      {"https://evil.com/img.alicdn.com/a.jpg", ""},
      {"https://img.alicdn.com.evil.com/a.jpg", ""},
      {"https://evilalicdn.com/a.jpg", ""},
      {"https://img.alicdn.com./a.jpg", ""},
      {"https://img..alicdn.com/a.jpg", ""},
      {"https://img%2ealicdn.com/a.jpg", ""},
      {"data:image/png;base64,AAAA", ""},
      {"file:///img.alicdn.com/a.jpg", ""},
      {"ftp://img.alicdn.com/a.jpg", ""},
      {"javascript://img.alicdn.com/%0aalert(1)", ""},
      {"https://img.alicdn.com/a b.jpg", ""},
      {"https://img.alicdn.com/a\".jpg", ""},
      {"https://img.alicdn.com/a<b>.jpg", ""},
      {"https://img.alicdn.com/a'.jpg", ""},
      {"https://img.alicdn.com/a\\b.jpg", ""},
      {"https://img.alicdn.com/a%zz.jpg", ""},
      {"https://img.alicdn.com/中.jpg", ""},
      {"https://img.alicdn.com/a.jpg#x#y", ""},
      {"https:img.alicdn.com/a.jpg", ""},
      {"/relative/a.jpg", ""},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize::sanitize_image_url(c.in), c.out) << c.in;
}

TEST(ImageUrl, ItemCandidates) {
  json item = {{"mainPic", "https://evil.com/x.jpg"},
               {"picUrl", "//img.alicdn.com/pic.jpg"},
               {"imageInfos", json::array({{{"url", "https://img.alicdn.com/first.jpg"}}})}};
  // mainPic is refused, so the next candidate, picUrl, wins ahead of the imageInfos entry.
  EXPECT_EQ(normalize::item_image_url(item), "https://img.alicdn.com/pic.jpg");  // unusable candidates are passed over
  // A valid non-major entry is passed over for major ones. The first major entry's URL is refused,
  // so the second major entry's picUrl is taken.
  json infos = {{"imageInfos", json::array({{{"url", "https://img.alicdn.com/first.jpg"}},
                                            {{"major", true}, {"url", "https://evil.com/m.jpg"}},
                                            {{"major", true}, {"picUrl", "https://img.alicdn.com/major.jpg"}}})}};
  EXPECT_EQ(normalize::item_image_url(infos), "https://img.alicdn.com/major.jpg");
  // major given as the string "true" still counts, and imageInfos is also looked for under "item".
  json nested = {{"item", {{"imageInfos", json::array({{{"major", "true"}, {"url", "https://img.alicdn.com/n.jpg"}}})}}}};
  EXPECT_EQ(normalize::item_image_url(nested), "https://img.alicdn.com/n.jpg");
  // imageInfos that is not an array yields nothing.
  EXPECT_EQ(normalize::item_image_url(json{{"imageInfos", "https://img.alicdn.com/x.jpg"}}), "");
}

TEST(OrderStatus, Table) {
  // Codes 11 to 24 map to fixed labels, an unknown code is passed through, and free text is
  // matched by keywords in a fixed order. Empty text gives the pending label.
  const std::pair<const char*, const char*> cases[] = {
      {"", "状态待确认"},
      {"11", "待付款"},
      {"12", "待发货"},
      {"21", "已发货"},
      {"22", "交易成功"},
      {"23", "已退款"},
      {"24", "交易关闭"},
      {"25", "25"},
      {"买家已付款，交易成功啦", "交易成功"},
      {"退款中，等待处理", "退款中"},
      {"等待买家付款", "待付款"},
      {"买家已经付款", "待发货"},
      {"等待卖家发货", "待发货"},
      {"等待买家收货", "已发货"},
      {"卖家已发货", "已发货"},
      {"交易关闭（已退款）", "已退款"},  // earlier rules win
      {"租赁中", "租赁中"},
  };
  for (const auto& [raw, status] : cases) EXPECT_EQ(normalize::order_status(raw), status) << raw;
}

class Normalise : public ::testing::Test {
 protected:
  // The clock is fixed at 1700000000000 ms, so updatedAt is predictable.
  Normalise() : clock_(1'700'000'000'000), scoped_(clock_) {}
  base::FixedClock clock_;
  base::ScopedClock scoped_;
};

TEST_F(Normalise, ItemList) {
  // The second card keeps its fields under "item", but its own priceFen "990" beats the nested
  // yuan price 88. wantNum "x" is not an integer, so want reads 0.
  json answer = {{"data",
                  {{"itemCards",
                    json::array({{{"itemId", 101},
                                  {"title", "索尼 A7M4 租赁"},
                                  {"price", "¥1,299.5"},
                                  {"exposureNum", "300"},
                                  {"browseCount", 25},
                                  {"wantNum", "x"},
                                  {"picUrl", "//img.alicdn.com/a.jpg"}},
                                 {{"item", {{"itemId", "102"}, {"title", "镜头"}, {"price", 88}}},
                                  {"priceFen", "990"}}})}}}};
  auto r = normalize::normalize_list("items", "live-1", answer);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  // "¥1,299.5" yuan becomes 129950 fen. The numeric itemId 101 becomes the text "101". art,
  // category and status are filled with the fixed values shown.
  EXPECT_EQ((*r)[0], (json{{"accountId", "live-1"},
                           {"art", "box"},
                           {"browse", 25},
                           {"category", "闲鱼商品"},
                           {"id", "101"},
                           {"imageUrl", "https://img.alicdn.com/a.jpg"},
                           {"priceFen", 129950},
                           {"status", "在售"},
                           {"title", "索尼 A7M4 租赁"},
                           {"updatedAt", 1'700'000'000'000},
                           {"views", 300},
                           {"want", 0}}));
  EXPECT_EQ((*r)[1]["id"], "102");
  EXPECT_EQ((*r)[1]["title"], "镜头");
  EXPECT_EQ((*r)[1]["priceFen"], 990);
  EXPECT_EQ((*r)[1]["imageUrl"], "");
}

TEST_F(Normalise, ListFailuresAreWhole) {
  // The list sits at the top level here rather than under data. A single element without an id
  // fails the whole list, so nothing partial is cached.
  json three = {{"itemCards", json::array({{{"id", "1"}}, {{"id", "2"}}, {{"title", "no id"}}})}};
  auto r = normalize::normalize_list("items", "live-1", three);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "商品返回缺少 ID，未更新缓存");
  EXPECT_EQ(normalize::normalize_list("sessions", "live-1", json{{"sessions", json::array({{{"id", ""}}})}}).error(),
            "会话返回缺少 ID，未更新缓存");
  EXPECT_EQ(normalize::normalize_list("orders", "live-1", three).error(), "不支持的数据类型");
  // A list that is an object, a missing list key, null and a bare array all get the structure
  // error.
  for (const json& shape : {json{{"itemCards", json::object()}}, json{{"cards", json::array()}}, json(nullptr),
                            json::array()}) {
    EXPECT_EQ(normalize::normalize_list("items", "live-1", shape).error(),
              "接口响应结构与材料不一致，已保留原缓存；请等待字段适配");
  }
  // An empty list is a valid, empty result.
  auto empty = normalize::normalize_list("items", "live-1", json{{"itemCards", json::array()}});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST_F(Normalise, SessionsPickThePeer) {
  json answer = {
      {"sessionList",
       json::array({
           {{"session",
             {{"sessionId", 5001},
              {"sessionType", 1},
              {"ownerInfo", {{"userId", "2200"}, {"fishNick", "我的店"}}},
              {"userInfo", {{"userId", 77}, {"nick", "买家甲"}}},
              {"itemInfo",
               {{"itemId", "9"}, {"mainPic", "https://img.alicdn.com/i.jpg"}, {"sellerInfo", {{"userId", "2200"}}}}}}},
            {"message", {{"summary", {{"summary", "在吗"}, {"unread", 2}, {"ts", "1699999999000"}}}}}},
           {{"sessionId", "s2"}, {"peerUserNick", "路人"}, {"session", {{"ownerInfo", {{"userId", "88"}}}}}},
       })}};
  // The first element's owner id matches the item's seller id, so the buyer comes from userInfo.
  // time is read from the string "1699999999000", and unread and lastText come from the message
  // summary.
  auto r = normalize::normalize_list("sessions", "live-live-2200", answer);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)[0], (json{{"accountId", "live-live-2200"},
                           {"buyer", "买家甲"},
                           {"buyerId", "77"},
                           {"id", "5001"},
                           {"itemId", "9"},
                           {"itemImageUrl", "https://img.alicdn.com/i.jpg"},
                           {"lastText", "在吗"},
                           {"sellerId", "2200"},
                           {"sessionType", 1},
                           {"time", 1699999999000},
                           {"unread", 2}}));
  // The owner is someone else: the owner is the peer; no nick there, so the element's own.
  EXPECT_EQ((*r)[1]["buyer"], "路人");
  EXPECT_EQ((*r)[1]["buyerId"], "88");
  // The second element has no itemInfo, so there is no picture.
  EXPECT_EQ((*r)[1]["itemImageUrl"], "");
}

TEST_F(Normalise, Order) {
  json detail = {{"trade",
                  {{"auctionTitle", ""},
                   {"orderStatusMsg", "22"},
                   {"buyerNick", "买家乙"},
                   {"buyerId", 123},
                   {"totalFee", "35.00"},
                   {"auctionId", "9"},
                   {"sellerId", "2200"},
                   {"logisticsDO", {{"logisticsNo", "SF1"}, {"logisticsCompany", "顺丰"}}}}},
                 {"itemInfo", {{"title", "不会用到"}, {"mainPic", "https://img.alicdn.com/o.jpg"}}}};
  // auctionTitle is present and empty, so it decides title and itemInfo's title is not used. Code
  // "22" maps to the success label and is also kept raw as statusDescription. totalFee "35.00"
  // yuan becomes 3500 fen, and buyerId 123 becomes text.
  auto r = normalize::normalize_order("live-2200", "O-1", detail);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"accountId", "live-2200"},
                      {"amountFen", 3500},
                      {"art", "box"},
                      {"buyer", "买家乙"},
                      {"buyerId", "123"},
                      {"id", "O-1"},
                      {"imageUrl", "https://img.alicdn.com/o.jpg"},
                      {"itemId", "9"},
                      {"logisticsCompany", "顺丰"},
                      {"sellerId", "2200"},
                      {"status", "交易成功"},
                      {"statusDescription", "22"},
                      {"title", ""},
                      {"trackingNo", "SF1"},
                      {"updatedAt", 1'700'000'000'000}}));

  // The http picture is upgraded to https, payAmountFen "120" is taken as fen, and with no status
  // the pending label is used.
  json pict = {{"title", "T"}, {"trade", {{"auctionPictUrl", "http://img.alicdn.com/p.jpg"}}}, {"payAmountFen", "120"}};
  auto p = normalize::normalize_order("live-1", "O-2", pict);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ((*p)["imageUrl"], "https://img.alicdn.com/p.jpg");
  EXPECT_EQ((*p)["amountFen"], 120);
  EXPECT_EQ((*p)["status"], "状态待确认");

  // A detail whose trade holds only an empty title is refused whole rather than written.
  EXPECT_EQ(normalize::normalize_order("live-1", "O-3", json{{"trade", {{"auctionTitle", ""}}}}).error(),
            "订单详情响应结构待适配，未写入不完整订单；可在官方窗口查看");
  // An order with no amount path found is still written, with amountFen set to null.
  EXPECT_TRUE(normalize::normalize_order("live-1", "O-4", json{{"orderStatus", "11"}})->at("amountFen").is_null());
}

}  // namespace
