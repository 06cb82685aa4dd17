// Sending with the outbox against the fake IM: every way a send can end, what the entry, the
// audit log and a repeat of the same request id then say, and that no request id ever reaches the
// IM in more than one send frame.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "../chat_support.hpp"
#include "base/codec.hpp"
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
    if (expect_close) {
      EXPECT_TRUE(im.every_connection_closed()) << "a channel ended without the client's Close frame";
    }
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
  if (std::string(fault.name) == "SilencePastTheDeadline") config.im.reply_timeout = 1s;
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

namespace shoptest {
namespace {

// ---- request ids -----------------------------------------------------------------------------------

TEST_F(SendTest, RequestIdForms) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"0f8fad5bd9cb469fa16570867728950e", true},
      {"0F8FAD5BD9CB469FA16570867728950E", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", true},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"URN:UUID:0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"0f8fad5bd9cb469fa16570867728950", false},    // 31 digits
      {"0f8fad5bd9cb469fa16570867728950e0", false},  // 33 digits
      {"0f8fad5bd9cb469fa16570867728950g", false},
      {"0f8fad5-bd9cb-469f-a165-70867728950e", false},  // misplaced hyphen
      {"{0f8fad5b-d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950e}", false},
      {"(0f8fad5b-d9cb-469f-a165-70867728950e)", false},
      {"urn:uuid:0f8fad5bd9cb469fa16570867728950e", false},
      {"uuid:0f8fad5b-d9cb-469f-a165-70867728950e", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(service::valid_request_id(c.id), c.valid);
    if (c.valid) continue;
    const auto r = send(c.id, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), service::kBadRequestId);
    expect_listed(r.error(), false);
  }
  // Refused before anything was written or sent.
  EXPECT_TRUE(all(store::kind::kOutbox).empty());
  EXPECT_FALSE(find(store::kind::kDrafts, kLive, kChat));
  EXPECT_EQ(im.connections(), 0);

  // Surrounding white space is trimmed; the form itself is kept, so each form is a key of its own.
  const std::string plain = kIdA;
  const std::vector<std::string> forms = {plain, "{" + plain + "}", "urn:uuid:" + plain, "URN:uuid:" + plain};
  for (const std::string& id : forms) {
    const auto r = send("  " + id + "\n", false);
    ASSERT_TRUE(r.ok()) << id << ": " << r.error();
    EXPECT_EQ(status_of(id), "sent");
    EXPECT_EQ(frames_for(id), 1u);
  }
  EXPECT_EQ(all(store::kind::kOutbox).size(), forms.size());
}

TEST_F(SendTest, AnIdOfAnotherMessageIsRefusedBeforeAnyTraffic) {
  add_chat("50002", {{"recipients", json::array({kOwn, "9001"})}});
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "picture" : "text");
    const std::string id = image ? kIdB : kIdA;
    ASSERT_TRUE(send(id, image).ok());
    json other_picture = picture();
    other_picture["width"] = 101;
    const json others[] = {
        {{"sessionId", "50002"}},
        image ? json{{"image", other_picture}} : json{{"text", "另一句话"}},
        image ? json{{"image", nullptr}, {"text", "[图片]"}} : json{{"image", picture()}},
    };
    const int connections = im.connections();
    const std::size_t rows = audit_rows();
    const json stored = *entry(id);
    for (const json& other : others) {
      SCOPED_TRACE(other.dump());
      const auto r = send(id, image, other);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), service::kRequestIdTaken);
      expect_listed(r.error(), false);
    }
    EXPECT_EQ(im.connections(), connections);
    EXPECT_EQ(audit_rows(), rows);
    EXPECT_EQ(*entry(id), stored);
  }
}

// `send_text` with a picture is a picture send, `send_image` without one a text send.
TEST_F(SendTest, ThePayloadDecidesTheKind) {
  ASSERT_TRUE(live("send_text", payload(kIdA, true)).ok());
  EXPECT_EQ(audit().at(0)["action"], service::kSendImageLabel);
  EXPECT_EQ(entry(kIdA)->value("text", ""), "[图片]");
  json text = payload(kIdB, false);
  text["image"] = nullptr;
  ASSERT_TRUE(live("send_image", text).ok());
  EXPECT_EQ(audit().at(0)["action"], service::kSendTextLabel);
}

// Two sends of one request id at once: the operation lock makes the second look up the entry only
// after the first has finished, so one frame goes out and both get the same message.
TEST_F(SendTest, TwoConcurrentSendsOfOneIdMakeOneFrame) {
  Gate gate;
  std::atomic<bool> held{false};
  script = [&](const json& frame, int) {
    held = true;
    gate.wait();
    return std::vector{confirm(frame)};
  };
  std::promise<base::Result<json>> first_done, second_done;
  // The action runs on the calling thread when the lock is free, so each caller has its own.
  std::thread first_caller([&] {
    service::run_service_action(*state, "send_text", payload(kIdA, false),
                                [&](base::Result<json> r) { first_done.set_value(std::move(r)); }, config);
  });
  while (!held) std::this_thread::sleep_for(5ms);
  std::thread second_caller([&] {
    service::run_service_action(*state, "send_text", payload(kIdA, false),
                                [&](base::Result<json> r) { second_done.set_value(std::move(r)); }, config);
  });
  std::this_thread::sleep_for(100ms);
  gate.open();
  first_caller.join();
  second_caller.join();
  const auto first = first_done.get_future().get();
  const auto later = second_done.get_future().get();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_EQ(*later, *first);
  EXPECT_EQ(frames_for(kIdA), 1u);
  EXPECT_EQ(im.connections(), 1);
}

// ---- the confirmed send --------------------------------------------------------------------------

TEST_F(SendTest, AConfirmedSendStoresMessageChatEntryAndAuditTogether) {
  exec("CREATE TEMP TABLE writes(kind TEXT, body TEXT)");
  for (const char* when : {"INSERT", "UPDATE"})
    exec(std::string("CREATE TEMP TRIGGER log_") + when + " AFTER " + when +
         " ON records WHEN NEW.kind IN ('outbox','drafts') BEGIN INSERT INTO writes VALUES(NEW.kind, NEW.body); END");
  add_chat(kChat, {{"recipients", json::array({kOwn, "9001"})}, {"recentMessageIds", json::array({"m-0"})}});
  script = [](const json& frame, int) {
    return std::vector{fakes::ImServer::reply(frame, 200, json{{"messageId", 88001}, {"createAt", kNow - 5}})};
  };
  const auto text = send(kIdA, false);
  ASSERT_TRUE(text.ok()) << text.error();
  const json message = {{"id", "88001"}, {"accountId", kLive}, {"sessionId", kChat}, {"text", "您好，相机明天发货"},
                        {"mine", true},   {"source", "im"},      {"time", kNow - 5},    {"delivery", "sent"}};
  EXPECT_EQ(*text, message);
  EXPECT_EQ(*find(store::kind::kMessages, kLive, "88001"), message);
  const json chat = *session(kChat);
  EXPECT_EQ(chat["recentMessageIds"], json::array({"m-0", "88001"}));
  EXPECT_EQ(chat["lastText"], "您好，相机明天发货");
  EXPECT_EQ(chat["lastMessageId"], "88001");
  EXPECT_EQ(chat["time"], kNow - 5);
  EXPECT_EQ(chat["sortTime"], kNow - 5);
  EXPECT_EQ(chat["unread"], 3);
  EXPECT_FALSE(find(store::kind::kDrafts, kLive, kChat)) << "a draft still holding the sent text is removed";
  const json sent = *entry(kIdA);
  EXPECT_EQ(sent["status"], "sent");
  EXPECT_EQ(sent["time"], kNow - 5);
  EXPECT_EQ(sent["result"], message);
  const json row = audit().at(0);
  EXPECT_EQ(row["detail"], service::kSentDetail);

  // A picture: the entry carries its image from its first write on; no draft is touched. A
  // `createAt` that is no integer leaves the current time.
  script = [](const json& frame, int) {
    return std::vector{fakes::ImServer::reply(frame, 200, json{{"messageId", "88002"}, {"createAt", "soon"}})};
  };
  const auto image = send(kIdB, true);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ((*image)["imageUrl"], picture()["url"]);
  EXPECT_EQ((*image)["time"], kNow);
  EXPECT_EQ((*image)["text"], "[图片]");
  EXPECT_EQ(session(kChat)->at("recentMessageIds"), json::array({"m-0", "88001", "88002"}));

  // Every write of the entries and drafts, in order: one state at a time, the text's draft
  // before the channel opened.
  std::vector<std::string> seen;
  with_conn([&](store::Connection& c) {
    auto q = c.query("SELECT kind, body FROM writes ORDER BY rowid");
    EXPECT_TRUE(q.ok());
    while (q->step().value()) {
      const json body = json::parse(q->column_text(1));
      std::string step = std::string(q->column_text(0)) + ":" + body.value("status", "");
      if (q->column_text(0) == "outbox") step += body.contains("image") ? "+image" : "";
      seen.push_back(step);
    }
    return 0;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"outbox:preparing", "drafts:", "outbox:submitted", "outbox:sent",
                                             "outbox:preparing+image", "outbox:submitted+image", "outbox:sent+image"}));
}

// After an uncertain send the seller checks and sends the same text again ("已核对，重新发送"):
// once that send is confirmed, the earlier attempt is settled and no longer listed as unsettled,
// so the text can be typed and sent again; its own request id stays refused. Other chats, other
// texts and pictures keep their unsettled attempts.
TEST_F(SendTest, AConfirmedResendSettlesTheAttemptItReplaced) {
  const std::string kIdC = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
  const std::string kIdD = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
  add_chat("50002", {{"recipients", json::array({std::string(kOwn) + "@goofish", "9001@goofish"})}});
  expect_close = false;
  auto uncertain = [](const json&, int) { return std::vector{fakes::ImOut::drop()}; };
  script = uncertain;
  ASSERT_EQ(send(kIdA, false).error(), kUncertain);
  script = uncertain;
  ASSERT_EQ(send(kIdC, false, {{"sessionId", "50002"}}).error(), kUncertain);
  script = uncertain;
  ASSERT_EQ(send(kIdD, true).error(), kUncertain);
  auto unsettled_ids = [&] {
    const json snap = local("snapshot", json::object()).value();
    std::vector<std::string> ids;
    for (const json& e : snap["unsettledSends"]) ids.push_back(e["id"]);
    return ids;
  };
  ASSERT_EQ(unsettled_ids(), (std::vector<std::string>{kIdA, kIdC, kIdD}));

  ASSERT_TRUE(send(kIdB, false).ok());
  EXPECT_EQ(unsettled_ids(), (std::vector<std::string>{kIdC, kIdD}));
  EXPECT_EQ(status_of(kIdA), service::kReplacedStatus);
  EXPECT_EQ(entry(kIdA)->at("replacedBy"), kIdB);
  EXPECT_EQ(send(kIdA, false).error(), service::kAlreadyTried);
  // The same text typed again goes out under a new id.
  EXPECT_TRUE(send(base::uuid_v4(), false).ok());
  EXPECT_EQ(frames_for(kIdA), 1u);
}

TEST_F(SendTest, ADraftEditedDuringTheSendIsKept) {
  script = [&](const json& frame, int) {
    put(store::kind::kDrafts, {{"id", kChat}, {"accountId", kLive}, {"sessionId", kChat}, {"text", "再补一句"}});
    return std::vector{confirm(frame)};
  };
  ASSERT_TRUE(send(kIdA, false).ok());
  EXPECT_EQ(find(store::kind::kDrafts, kLive, kChat)->at("text"), "再补一句");
}

// Confirmed by the marketplace but not stored here: the entry stays "submitted" (so the id is
// refused from then on), nothing of the final transaction remains, and the text says that the
// message went out.
TEST_F(SendTest, AFailedFinalTransactionLeavesTheEntrySubmitted) {
  struct Case {
    const char* name;
    std::function<void()> in_flight;
  };
  const Case cases[] = {
      {"chat deleted", [&] { exec("DELETE FROM records WHERE kind='sessions'"); }},
      {"message write refused",
       [&] {
         exec("CREATE TEMP TRIGGER no_messages BEFORE INSERT ON records WHEN NEW.kind='messages' "
              "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
       }},
      {"audit refused", [&] { fail_inserts("audit"); }},
      // A transaction left open on the connection: the final BEGIN itself fails.
      {"begin refused", [&] { exec("BEGIN"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = base::uuid_v4();
    add_chat(kChat, {{"recipients", json::array({kOwn, "9001"})}});
    script = [&](const json& frame, int) {
      c.in_flight();
      return std::vector{confirm(frame)};
    };
    const std::size_t rows = audit_rows();
    const std::size_t messages = all(store::kind::kMessages).size();
    const auto r = send(id, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), service::kSavedRemotelyOnly);
    expect_listed(r.error(), true);
    exec(std::string(c.name) == "begin refused" ? "ROLLBACK" : "SELECT 1");
    exec("DROP TRIGGER IF EXISTS no_messages");
    exec("DROP TRIGGER IF EXISTS fail_audit");
    EXPECT_EQ(status_of(id), "submitted");
    EXPECT_EQ(audit_rows(), rows);
    EXPECT_EQ(all(store::kind::kMessages).size(), messages);
    add_chat(kChat, {{"recipients", json::array({kOwn, "9001"})}});
    const auto repeat = send(id, false);
    ASSERT_FALSE(repeat.ok());
    EXPECT_EQ(repeat.error(), service::kAlreadyTried);
    EXPECT_EQ(frames_for(id), 1u);
  }
}

// An uncertain outcome whose entry cannot be written: the answer still says that the message may
// have arrived (a database text would read as "nothing sent"), and the entry, left "submitted",
// refuses the id all the same.
TEST_F(SendTest, AnUncertainOutcomeStaysUncertainWhenItsRecordFails) {
  expect_close = false;
  script = [](const json&, int) { return std::vector{fakes::ImOut::drop()}; };
  exec("CREATE TEMP TRIGGER no_unknown BEFORE UPDATE ON records WHEN NEW.kind='outbox' "
       "AND json_extract(NEW.body,'$.status')='unknown' BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  const auto r = send(kIdA, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kUncertain);
  EXPECT_EQ(status_of(kIdA), "submitted");
  exec("DROP TRIGGER no_unknown");
  EXPECT_EQ(send(kIdA, false).error(), service::kAlreadyTried);
  EXPECT_EQ(frames_for(kIdA), 1u);
}

// ---- before the channel --------------------------------------------------------------------------

// An entry that cannot be read may be an attempt of unknown outcome: the send stops before
// anything is written or sent.
TEST_F(SendTest, AnUnreadableEntryStopsTheSend) {
  exec(std::string("INSERT INTO records(kind,account,id,body) VALUES('outbox','") + kLive + "','" + kIdA + "','{not json')");
  const auto r = send(kIdA, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(im.connections(), 0);
  EXPECT_FALSE(find(store::kind::kDrafts, kLive, kChat));
  const std::string body = with_conn([&](store::Connection& c) {
    auto q = c.query("SELECT body FROM records WHERE kind='outbox'");
    EXPECT_TRUE(q.ok() && q->step().value());
    return std::string(q->column_text(0));
  });
  EXPECT_EQ(body, "{not json");
}

// Nothing was written to the IM: the entry is "failed", the channel's own text is answered (a
// certain one), and the text stays as the chat's draft.
TEST_F(SendTest, AChannelThatCannotOpenFailsTheEntry) {
  using fakes::FakeGateway;
  expect_close = false;  // a channel whose registration was refused is dropped without a Close frame
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"no IM token",
       [this] {
         gateway.on("im_token", [](const fakes::GatewayCall&) {
           return FakeGateway::answer({"SUCCESS::调用成功"}, json{{"accessToken", ""}});
         });
       },
       "AUTH: 未取得聊天登录令牌，请重新验证登录"},
      {"gateway login lost",
       [this] {
         gateway.on("im_token", [](const fakes::GatewayCall&) {
           return FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::Session过期"}, std::nullopt);
         });
       },
       "AUTH: 登录已过期，请重新登录账号"},
      {"manual check demanded",
       [this] {
         gateway.on("im_token", [](const fakes::GatewayCall&) {
           return FakeGateway::answer({"FAIL_SYS_USER_VALIDATE::请验证"}, std::nullopt);
         });
       },
       "RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作"},
      {"registration refused",
       [this] {
         im.on_path("/reg", [](const json& frame, int) { return std::vector{fakes::ImServer::reply(frame, 500)}; });
       },
       "聊天注册：闲鱼消息通道未返回成功，已保留本地缓存"},
      {"IM unreachable", [this] { config.im.endpoint = "ws://127.0.0.1:1/"; }, "无法连接闲鱼消息通道"},
  };
  for (const Case& c : cases) {
    for (bool image : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (image ? ", picture" : ", text"));
      const std::string id = base::uuid_v4();
      exec("DELETE FROM records WHERE kind='drafts'");
      c.arrange();
      const auto r = send(id, image);
      gateway.on("im_token", {});
      im.on_path("/reg", {});
      config.im.endpoint = im.url();
      gateway.serve_chat_fixtures();
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.text);
      expect_listed(r.error(), false);
      EXPECT_EQ(status_of(id), "failed");
      const json row = audit().at(0);
      EXPECT_EQ(row["action"], image ? service::kSendImageLabel : service::kSendTextLabel);
      EXPECT_EQ(row["status"], "failed");
      EXPECT_EQ(row["detail"], service::kNotConnectedDetail);
      if (!image) {
        EXPECT_EQ(find(store::kind::kDrafts, kLive, kChat)->at("text"), "您好，相机明天发货");
      }
      EXPECT_EQ(send(id, image).error(), service::kAlreadyTried);
    }
  }
  EXPECT_TRUE(im.requests_to(kSendPath).empty());
  // The executor leaves the shop's status alone for a send's failure.
  EXPECT_EQ(account()["status"], "online");
}

TEST_F(SendTest, ADemoShopNeverSends) {
  add_demo();
  json p = payload(kIdA, false);
  p["accountId"] = kDemo;
  const auto r = live("send_text", p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), service::kLiveSendOnly);
  expect_listed(r.error(), false);
  EXPECT_TRUE(all(store::kind::kOutbox).empty());
}

}  // namespace
}  // namespace shoptest
