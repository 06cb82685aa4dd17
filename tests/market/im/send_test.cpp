/*
 * Tests im::build_text_send_request, which checks a session and a text against the account and
 * builds a two-element request: the message object with its Base64 custom data, then the
 * receivers. good_session() passes every check, and each case in ChecksInOrder changes one thing
 * to hit exactly one error. The receiver helpers and the fixed message for an unknown send result
 * are tested at the end.
 */
#include <gtest/gtest.h>

#include "base/codec.hpp"
#include "market/im/send.hpp"

using base::json;

namespace {

json good_session() {
  return json{{"accountId", "live-1001"},
              {"source", "im"},
              {"sessionType", 1},
              {"userType", 0},
              {"notification", false},
              {"peerType", 0},
              {"buyerId", "2002"},
              {"id", "55"},
              {"cid", "55@goofish"},
              {"recipients", {"1001@goofish", "2002@goofish"}}};
}

// Used with a multi-byte character, which shows the 4000 limit counts characters, not bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Decodes custom.data of the first element; value() assumes the Base64 is valid.
std::string decoded_data(const json& request) {
  return base::base64_decode(request[0]["content"]["custom"]["data"].get<std::string>()).value();
}

}  // namespace

TEST(ImSend, GoldenRequestForAShortText) {
  auto request = im::build_text_send_request("live-1001", good_session(), "hi", "req-7");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(decoded_data(*request), R"({"contentType":1,"text":{"text":"hi"}})");
  // A golden string: any change to the payload, the key order or a fixed field breaks it; uuid is
  // the last argument and actualReceivers are the session's recipients.
  EXPECT_EQ(decoded_data(*request).size(), 38u);
  EXPECT_EQ(request->dump(),
            R"([{"cid":"55@goofish","content":{"contentType":101,"custom":{"data":)"
            R"("eyJjb250ZW50VHlwZSI6MSwidGV4dCI6eyJ0ZXh0IjoiaGkifX0=","type":1}},"conversationType":1,)"
            R"("ctx":{"appVersion":"1.0","platform":"web"},"extension":{"extJson":"{}"},"msgReadStatusSetting":1,)"
            R"("mtags":{},"redPointPolicy":0,"uuid":"req-7"},{"actualReceivers":["1001@goofish","2002@goofish"]}])");
}

TEST(ImSend, ChecksInOrder) {
  constexpr const char* kNotLive = "真实发送需要选择真实账号";
  constexpr const char* kNotReplyable = "通知及系统会话不可回复，请选择普通聊天会话";
  constexpr const char* kIdentity = "会话身份不完整，请更新会话后重试";
  constexpr const char* kText = "请输入 1 至 4000 字的消息";
  constexpr const char* kNoRecipients = "请先更新会话后再发送";
  constexpr const char* kMismatch = "会话收件人不匹配，请先更新会话";
  struct Case {
    const char* name;
    std::string account;
    std::function<void(json&)> change;
    std::string text;
    const char* error;  // nullptr: builds
  };
  auto set = [](const char* key, json value) { return [=](json& s) { s[key] = value; }; };
  auto erase = [](const char* key) { return [=](json& s) { s.erase(key); }; };
  auto none = [](json&) {};
  // The first failed check decides the error: the account must be live; then the session must be
  // replyable (same account, source "im", integer sessionType 1 and userType 0, notification not
  // true, peerType 0); then identity (a numeric buyer text other than the seller, cid equal to id
  // plus suffix, digit-only ids); then the text (1 to 4000 characters, valid UTF-8, not only
  // whitespace, ideographic space included); then the recipients, exactly seller and buyer in
  // either order, with or without the suffix.
  const std::vector<Case> cases = {
      {"demo account", "demo-1001", none, "hi", kNotLive},
      {"prefix only", "live-", set("accountId", "live-"), "hi", kIdentity},
      {"other account", "live-1003", none, "hi", kNotReplyable},
      {"source", "live-1001", set("source", "mtop"), "hi", kNotReplyable},
      {"sessionType as text", "live-1001", set("sessionType", "1"), "hi", kNotReplyable},
      {"sessionType 2", "live-1001", set("sessionType", 2), "hi", kNotReplyable},
      {"userType fractional", "live-1001", set("userType", 0.0), "hi", kNotReplyable},
      {"notification", "live-1001", set("notification", true), "hi", kNotReplyable},
      {"notification missing", "live-1001", erase("notification"), "hi", nullptr},
      {"notification null", "live-1001", set("notification", nullptr), "hi", nullptr},
      {"peerType 1", "live-1001", set("peerType", 1), "hi", kNotReplyable},
      {"peerType missing", "live-1001", erase("peerType"), "hi", kNotReplyable},
      {"buyer is seller", "live-1001", set("buyerId", "1001"), "hi", kIdentity},
      {"buyer missing", "live-1001", erase("buyerId"), "hi", kIdentity},
      {"buyer as number", "live-1001", set("buyerId", 2002), "hi", kIdentity},
      {"cid without suffix", "live-1001", set("cid", "55"), "hi", kIdentity},
      {"id with plus", "live-1001", [](json& s) { s["id"] = "+55"; s["cid"] = "+55@goofish"; }, "hi", kIdentity},
      {"seller with letters", "live-10a1", [](json& s) { s["accountId"] = "live-10a1"; }, "hi", kIdentity},
      {"blank text", "live-1001", none, " \n\t\u3000 ", kText},
      {"empty text", "live-1001", none, "", kText},
      {"4000 characters", "live-1001", none, repeat("栗", 4000), nullptr},
      {"4001 characters", "live-1001", none, repeat("栗", 4001), kText},
      {"invalid utf-8", "live-1001", none, "hi\xff", kText},
      {"recipients missing", "live-1001", erase("recipients"), "hi", kNoRecipients},
      {"recipients object", "live-1001", set("recipients", json::object()), "hi", kNoRecipients},
      {"recipients reversed, bare", "live-1001", set("recipients", {"2002", "1001"}), "hi", nullptr},
      {"three recipients", "live-1001", set("recipients", {"1001", "2002", "3003"}), "hi", kMismatch},
      {"seller twice", "live-1001", set("recipients", {"1001", "1001@goofish"}), "hi", kMismatch},
      {"one recipient", "live-1001", set("recipients", {"2002"}), "hi", kMismatch},
  };
  for (const auto& c : cases) {
    json session = good_session();
    c.change(session);
    auto request = im::build_text_send_request(c.account, session, c.text, "r");
    if (!c.error) {
      EXPECT_TRUE(request.ok()) << c.name << ": " << request.error();
    } else {
      ASSERT_FALSE(request.ok()) << c.name;
      EXPECT_EQ(request.error(), c.error) << c.name;
    }
  }
}

TEST(ImSend, TextAndReceiversAsGiven) {
  json session = good_session();
  session["recipients"] = {"2002", "1001@goofish"};
  // The text is sent untrimmed, and recipients gain the suffix but keep their order.
  auto request = im::build_text_send_request("live-1001", session, "  你好 \n", "id-1");
  ASSERT_TRUE(request.ok()) << request.error();
  EXPECT_EQ(decoded_data(*request), "{\"contentType\":1,\"text\":{\"text\":\"  你好 \\n\"}}");
  EXPECT_EQ((*request)[1]["actualReceivers"], (json{"2002@goofish", "1001@goofish"}));
}

TEST(ImSend, ReceiverHelpers) {
  // Any text without the @ suffix gets it, and a non-text entry becomes the bare suffix; a text
  // already ending in it is left as it is.
  EXPECT_EQ(im::receiver_ids(json{"1@goofish", "2", 3, "@goofish", "x@goofish@goofish"}),
            (std::vector<std::string>{"1@goofish", "2@goofish", "@goofish", "@goofish", "x@goofish@goofish"}));
  EXPECT_TRUE(im::receivers_cover({}, json::array()));
  EXPECT_TRUE(im::receivers_cover({"1"}, json{"1@goofish"}));
  // Matching is case-sensitive, and a numeric receiver does not match.
  EXPECT_FALSE(im::receivers_cover({"1"}, json{"1@GOOFISH"}));
  EXPECT_FALSE(im::receivers_cover({"1"}, json{1}));
  EXPECT_FALSE(im::any_not_numeric({"0123", "9"}));
  // Only ASCII digits count as numeric, leading zeros included; empty, signed, spaced, lettered
  // and non-ASCII digits do not.
  for (const char* bad : {"", "-1", "1 ", "a", "١"}) EXPECT_TRUE(im::any_not_numeric({"1", bad})) << bad;
}

TEST(ImSend, UnknownOutcomeHidesItsCause) {
  // The message shown is fixed whatever the cause text, and the outcome is flagged uncertain.
  auto failure = im::send_outcome_unknown("读取最近消息超时，已保留本地缓存");
  EXPECT_TRUE(failure.uncertain);
  EXPECT_EQ(failure.message, "发送结果待确认，请先同步消息或到官方聊天核对，避免重复发送");
}
