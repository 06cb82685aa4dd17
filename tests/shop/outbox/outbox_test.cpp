// Sending with the outbox against the fake IM: every way a send can end, what the entry, the
// audit log and a repeat of the same request id then say, and that no request id ever reaches the
// IM in more than one send frame.
#include <gtest/gtest.h>

#include <atomic>

#include "../chat_support.hpp"
#include "shop/outbox/outbox.hpp"

namespace shoptest {
namespace {

constexpr const char* kChat = "50001";
constexpr const char* kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kUncertain = "发送结果待确认，请先同步消息或到官方聊天核对，避免重复发送";
const std::string kSendPath(im::kSendPath);

json picture() {
  return {{"url", "https://img.alicdn.com/imgextra/chat.png"}, {"width", 100}, {"height", 200}, {"type", 0}};
}

// The uuid of a send frame's message.
std::string uuid_of(const json& frame) { return frame["body"][0].value("uuid", ""); }

class SendTest : public ChatTest {
 protected:
  SendTest() {
    add_shop();
    add_chat(kChat, {{"recipients", json::array({std::string(kOwn) + "@goofish", "9001@goofish"})}});
    // Every send frame the script does not take is confirmed with a fresh message id.
    im.on_path(kSendPath, [this](const json& frame, int) { return answer(frame); });
  }

  std::vector<fakes::ImOut> answer(const json& frame) {
    if (script) {
      auto s = std::move(script);
      script = nullptr;
      return s(frame, 0);
    }
    return {confirm(frame)};
  }

 public:
  fakes::ImOut confirm(const json& frame) {
    const int n = ++confirmed;
    return fakes::ImServer::reply(
        frame, 200, json{{"messageId", "m-" + std::to_string(n)}, {"createAt", kNow + n}, {"uuid", uuid_of(frame)}});
  }

 protected:

  json payload(const std::string& request_id, bool image, json extra = json::object()) {
    json p = {{"accountId", kLive}, {"sessionId", kChat}, {"requestId", request_id}};
    if (image)
      p["image"] = picture();
    else
      p["text"] = "您好，相机明天发货";
    p.update(extra);
    return p;
  }
  base::Result<json> send(const std::string& request_id, bool image, json extra = json::object()) {
    return live(image ? "send_image" : "send_text", payload(request_id, image, std::move(extra)));
  }

  // Send frames that carried this request id, over the whole test.
  std::size_t frames_for(const std::string& request_id) {
    std::size_t n = 0;
    for (const json& frame : im.requests_to(kSendPath))
      if (uuid_of(frame) == "-" + std::to_string(kNow) + request_id) ++n;
    return n;
  }
  std::optional<json> entry(const std::string& request_id) {
    return find(store::kind::kOutbox, kLive, request_id);
  }
  std::string status_of(const std::string& request_id) {
    auto e = entry(request_id);
    return e ? e->value("status", "") : "(none)";
  }
  std::size_t audit_rows() { return audit().size(); }

  void TearDown() override {
    ShopTest::TearDown();
    if (expect_close) EXPECT_TRUE(im.every_connection_closed()) << "a channel ended without the client's Close frame";
  }

  fakes::ImServer::Script script;
  std::atomic<int> confirmed{0};
  bool expect_close = true;
};

// The texts a send can end with, from the table the interface's composer reads too.
struct Listed {
  bool found = false;
  bool uncertain = false;
};
Listed listed(const std::string& text) {
  static const json table = read_contract("uncertain-send.json");
  for (const json& row : table["texts"])
    if (row["text"] == text) return {true, row["uncertain"].get<bool>()};
  // A text made from a template ("发送失败：{}") is listed by one example of it.
  if (auto colon = text.find("："); colon != std::string::npos)
    for (const json& row : table["texts"])
      if (row["text"].get<std::string>().starts_with(text.substr(0, colon + 3)))
        return {true, row["uncertain"].get<bool>()};
  return {};
}
// The interface's rule: an uncertain text holds one of the table's words.
bool has_uncertain_word(const std::string& text) {
  static const json table = read_contract("uncertain-send.json");
  for (const json& w : table["words"])
    if (text.find(w.get<std::string>()) != std::string::npos) return true;
  return false;
}
// Checks a failure text the core produced: listed, with the certainty the core knows it has.
void expect_listed(const std::string& text, bool uncertain) {
  const Listed l = listed(text);
  EXPECT_TRUE(l.found) << "not in tests/contracts/uncertain-send.json: " << text;
  if (!l.found) return;
  EXPECT_EQ(l.uncertain, uncertain) << text;
  EXPECT_EQ(has_uncertain_word(text), uncertain) << text;
}

// ---- the IM fault table ---------------------------------------------------------------------------

struct Fault {
  const char* name;
  // What the IM does with the first send frame.
  std::function<std::vector<fakes::ImOut>(SendTest&, const json& frame)> script;
  const char* text;  // the first attempt's failure text; nullptr: confirmed
  const char* status;
  const char* audit_status;
  const char* audit_detail;
  bool client_closes = true;  // the client's Close frame reaches the fake
};

std::string long_reason() {
  std::string reason;
  for (int i = 0; i < 300; ++i) {
    if (i % 10 == 3) reason += '\n';
    if (i % 25 == 7) reason += "\xc2\x85";  // U+0085, a C1 control
    if (i % 33 == 0) reason += '\x7f';
    reason += i % 2 ? "拒" : "x";
  }
  return reason;
}
// The first 180 characters that are not control characters.
std::string cut_reason() {
  std::string reason;
  for (int i = 0; i < 180; ++i) reason += i % 2 ? "拒" : "x";
  return "发送失败：" + reason;
}
const std::string kCutReason = cut_reason();

const Fault kFaults[] = {
    {"CloseBeforeReply", [](SendTest&, const json&) { return std::vector{fakes::ImOut::close()}; }, kUncertain,
     "unknown", "unknown", service::kUncertainDetail, false},
    {"DroppedAfterFrame", [](SendTest&, const json&) { return std::vector{fakes::ImOut::drop()}; }, kUncertain,
     "unknown", "unknown", service::kUncertainDetail, false},
    {"ReplySentTwice",
     [](SendTest& t, const json& f) {
       auto reply = t.confirm(f);
       return std::vector{reply, reply};
     },
     nullptr, "sent", "success", service::kSentDetail},
    {"PushEchoBeforeReply",
     [](SendTest& t, const json& f) {
       json push = {{"lwp", "/s/para"}, {"headers", {{"mid", "push-1"}}}, {"body", {{"echo", f["body"][0]}}}};
       return std::vector{fakes::ImOut::json(push), t.confirm(f)};
     },
     nullptr, "sent", "success", service::kSentDetail},
    // A read that ran out of time leaves the socket torn down: no Close frame can follow.
    {"SilencePastTheDeadline", [](SendTest&, const json&) { return std::vector<fakes::ImOut>{}; }, kUncertain,
     "unknown", "unknown", service::kUncertainDetail, false},
    {"NoMessageId",
     [](SendTest&, const json& f) { return std::vector{fakes::ImServer::reply(f, 200, json{{"createAt", kNow}})}; },
     kUncertain, "unknown", "unknown", service::kUncertainDetail},
    {"MismatchedUuid",
     [](SendTest&, const json& f) {
       return std::vector{fakes::ImServer::reply(f, 200, json{{"messageId", "m-x"}, {"uuid", "-1other"}})};
     },
     service::kReceiptMismatch, "unknown", "unknown", service::kMismatchDetail},
    {"Unauthorized", [](SendTest&, const json& f) { return std::vector{fakes::ImServer::reply(f, 401)}; },
     "AUTH: 聊天登录失效，请重新验证账号", "failed", "failed", service::kRefusedDetail},
    {"RefusedWithLongReason",
     [](SendTest&, const json& f) {
       return std::vector{fakes::ImServer::reply(f, 500, json{{"reason", long_reason()}})};
     },
     kCutReason.c_str(), "failed", "failed", service::kRefusedDetail},
    {"RefusedWithoutReason", [](SendTest&, const json& f) { return std::vector{fakes::ImServer::reply(f, 500)}; },
     service::kRefusedNoReason, "failed", "failed", service::kRefusedDetail},
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.name; }

class SendFaults : public SendTest, public ::testing::WithParamInterface<std::tuple<Fault, bool>> {};

TEST_P(SendFaults, OneSendFramePerRequestIdWhateverTheImDoes) {
  const auto& [fault, image] = GetParam();
  expect_close = fault.client_closes;
  script = [&, f = fault](const json& frame, int) { return f.script(*this, frame); };
  if (std::string(fault.name) == "SilencePastTheDeadline") config.im.reply_timeout = 400ms;
  const std::string label = image ? service::kSendImageLabel : service::kSendTextLabel;

  const auto first = send(kIdA, image);
  config.im.reply_timeout = 3s;
  EXPECT_EQ(first.ok(), fault.text == nullptr) << text_of(first);
  if (fault.text) {
    EXPECT_EQ(first.error(), fault.text);
    expect_listed(first.error(), std::string(fault.status) != "failed");
  }
  EXPECT_EQ(status_of(kIdA), fault.status);
  const json row = audit().at(0);
  EXPECT_EQ(row["action"], label);
  EXPECT_EQ(row["status"], fault.audit_status);
  EXPECT_EQ(row["detail"], fault.audit_detail);

  // The same request id again: the stored result, or a refusal; no traffic, no audit row.
  const std::size_t rows = audit_rows();
  const int connections = im.connections();
  const auto repeat = send(kIdA, image);
  if (fault.text) {
    ASSERT_FALSE(repeat.ok());
    EXPECT_EQ(repeat.error(), service::kAlreadyTried);
    expect_listed(repeat.error(), true);
  } else {
    ASSERT_TRUE(repeat.ok()) << repeat.error();
    EXPECT_EQ(*repeat, *first);
  }
  EXPECT_EQ(audit_rows(), rows);
  EXPECT_EQ(im.connections(), connections);

  // A new request id is a new message.
  const auto next = send(kIdB, image);
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(status_of(kIdB), "sent");
  EXPECT_EQ(audit().at(0)["action"], label);

  EXPECT_EQ(frames_for(kIdA), 1u);
  EXPECT_EQ(frames_for(kIdB), 1u);
  if (std::string(fault.name) == "PushEchoBeforeReply") {
    bool acked = false;
    for (const auto& f : im.frames()) {
      const json j = f.json();
      if (j.is_object() && j.value("code", 0) == 200 && j["headers"].value("mid", "") == "push-1") acked = true;
    }
    EXPECT_TRUE(acked) << "the push was not acknowledged";
  }
}

INSTANTIATE_TEST_SUITE_P(Im, SendFaults, ::testing::Combine(::testing::ValuesIn(kFaults), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Picture" : "Text");
                         });

// The gateway's token expired when the channel connects: the gateway client retries once with the
// new token, and the message goes out once.
TEST_F(SendTest, AnExpiredGatewayTokenAtConnectIsRetriedAndSendsOnce) {
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "picture" : "text");
    int calls = 0;
    const std::string token = image ? "second_1700000999999" : "first_1700000999999";
    gateway.on("im_token", [&](const fakes::GatewayCall&) {
      if (++calls == 1)
        return fakes::FakeGateway::answer({"FAIL_SYS_TOKEN_EXOIRED::令牌过期"}, std::nullopt,
                                          {"_m_h5_tk=" + token + ";Path=/"});
      return fakes::FakeGateway::answer({"SUCCESS::调用成功"}, json{{"accessToken", "im-token"}});
    });
    const std::string id = image ? kIdB : kIdA;
    const auto sent = send(id, image);
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(stored_token(kLive), token);
    EXPECT_EQ(status_of(id), "sent");
    EXPECT_EQ(audit().at(0)["status"], "success");
    const auto repeat = send(id, image);
    ASSERT_TRUE(repeat.ok());
    EXPECT_EQ(*repeat, *sent);
    EXPECT_EQ(frames_for(id), 1u);
  }
}

}  // namespace
}  // namespace shoptest
