// The signed gateway call against a loopback fake gateway that re-checks every request.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/log.hpp"
#include "fakes/fake_gateway.hpp"
#include "market/mtop/mtop.hpp"
#include "net/http.hpp"

using namespace std::chrono_literals;
using fakes::FakeGateway;
using fakes::Reply;
using base::json;

namespace {

// Fixed texts the call returns. kAuth and kRisk carry prefixes and map to their own error kinds.
// kNetwork covers timeouts, dropped or refused connections, and requests the HTTP layer refuses to
// send.
constexpr const char* kNotSuccess = "闲鱼接口未成功；请检查官方窗口，或等待接口适配更新";
constexpr const char* kAuth = "AUTH: 登录已过期，请重新登录账号";
constexpr const char* kRisk = "RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作";
constexpr const char* kNetwork = "请求超时或网络不可用，请稍后重试";
constexpr const char* kFormat = "闲鱼响应格式异常，请到官方窗口检查登录状态";

std::shared_ptr<net::Client> client() {
  // A function-local static, so one client is created on first use and shared by every test in
  // this file.
  static auto c = net::Client::create(net::set_desktop_user_agent({})).value();
  return c;
}

mtop::CookieJar jar() {
  // The token is the part of "_m_h5_tk" before the underscore, "abc123" here. The value of "t"
  // contains '=' to show values are sent verbatim.
  return {{"_m_h5_tk", "abc123_1700000000000"}, {"cookie2", "c2value"}, {"unb", "2200123"}, {"t", "x=y"}};
}

// Each test runs with the clock fixed at 1700000000123 ms, so the request timestamp is
// predictable. TearDown fails the test if the fake gateway recorded a problem with any request it
// received.
class Gateway : public ::testing::Test {
 protected:
  // clock_ is declared before scoped_, so it is built first. scoped_ installs it for the test's
  // lifetime.
  Gateway() : clock_(1'700'000'000'123), scoped_(clock_) {
    config_.gateway_url = gw_.base_url();
    config_.web_origin = FakeGateway::kOrigin;
    config_.app_key = FakeGateway::kAppKey;
  }
  void TearDown() override { EXPECT_TRUE(gw_.problems().empty()) << ::testing::PrintToString(gw_.problems()); }

  // The jar is passed by reference because the call writes Set-Cookie results back into it.
  base::Result<json> call(mtop::CookieJar& j, const std::string& op = "items", const json& data = {{"pageNumber", 1}}) {
    return mtop::call(*client(), j, op, data, config_);
  }

  base::FixedClock clock_;
  base::ScopedClock scoped_;
  FakeGateway gw_;
  mtop::Config config_;
};

TEST_F(Gateway, SignedRequestOnTheWire) {
  gw_.push(FakeGateway::answer({"SUCCESS::调用成功"}, json{{"cardList", json::array()}}));
  auto j = jar();
  // Keys are given out of order, and one value holds non-ASCII, a space, '&' and '=', to pin down
  // the exact serialised text.
  auto r = call(j, "items", json{{"pageSize", 20}, {"b", "中 文&="}, {"a", true}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"cardList", json::array()}}));
  auto calls = gw_.calls();
  ASSERT_EQ(calls.size(), 1u);
  const auto& c = calls[0];
  EXPECT_EQ(c.request.path, "/h5/mtop.taobao.idle.item.management.query/1.0/");
  EXPECT_EQ(c.t, "1700000000123");
  // Compact, keys in byte order: the exact text that was signed.
  EXPECT_EQ(c.data_text, R"({"a":true,"b":"中 文&=","pageSize":20})");
  EXPECT_EQ(c.token, "abc123");
  EXPECT_TRUE(c.sign_ok);
  // The sign is the MD5 hex of token, t, app key and data text joined by '&'. Here that is
  // "abc123&1700000000123&" + key + "&" + the data text above.
  EXPECT_EQ(c.sign, base::md5_hex(std::string("abc123&1700000000123&") + FakeGateway::kAppKey + "&" + c.data_text));
  // Jar entries are sent sorted by name, joined with "; ", with values exactly as stored.
  EXPECT_EQ(c.request.header("Cookie"), "_m_h5_tk=abc123_1700000000000; cookie2=c2value; t=x=y; unb=2200123");
  EXPECT_EQ(c.request.header("User-Agent"), std::string(net::kDesktopUserAgent));
}

TEST_F(Gateway, EveryOperationUsesItsApiAndVersion) {
  const std::pair<const char*, const char*> table[] = {
      {"sold", "/h5/mtop.taobao.idle.trade.sold.get/6.0/"},
      {"order", "/h5/mtop.taobao.idle.trade.full.info/5.0/"},
      {"polish", "/h5/mtop.taobao.idle.item.polish/2.0/"},
      {"remind", "/h5/com.taobao.idle.trade.consign.remind/1.0/"},
      {"im_token", "/h5/mtop.taobao.idlemessage.pc.login.token/1.0/"},
      {"sessions", "/h5/mtop.taobao.idlemessage.pc.session.sync/3.0/"},
      {"clear_system_unread", "/h5/mtop.taobao.idlemessage.pc.systems.unread.clean/1.0/"},
  };
  // No reply is pushed, so each call gets the fake's default answer and is expected to succeed;
  // only the request path is checked.
  for (const auto& [op, path] : table) {
    auto j = jar();
    ASSERT_TRUE(call(j, op).ok()) << op;
    EXPECT_EQ(gw_.calls().back().request.path, path) << op;
  }
}

TEST_F(Gateway, UnknownOperationSendsNothing) {
  auto j = jar();
  // Names match exactly: a different case, a trailing space, an empty name and an unlisted name
  // are all refused before anything is sent.
  for (const char* op : {"Items", "items ", "", "upload"}) {
    auto r = call(j, op);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "不支持的接口");
  }
  EXPECT_EQ(gw_.calls().size(), 0u);
}

TEST_F(Gateway, TokenSigningForms) {
  struct Case {
    std::optional<std::string> tk;
    std::string token;
  } cases[] = {{std::nullopt, ""}, {"plain", "plain"}, {"a_b_c", "a"}, {"_lead", ""}};
  for (const auto& c : cases) {
    auto j = jar();
    j.erase("_m_h5_tk");
    if (c.tk) j["_m_h5_tk"] = *c.tk;
    ASSERT_TRUE(call(j).ok());
    auto got = gw_.calls().back();
    EXPECT_EQ(got.token, c.token);
    // The fake re-derives the sign from what it received, so signing with an empty token is
    // checked too.
    EXPECT_TRUE(got.sign_ok);
  }
}

TEST_F(Gateway, EmptyJarStillSendsAnEmptyCookieHeader) {
  mtop::CookieJar empty;
  ASSERT_TRUE(call(empty).ok());
  EXPECT_EQ(gw_.calls().back().request.header("Cookie"), "");
}

TEST_F(Gateway, SuccessDataPresentNullAndMissing) {
  // Three answers in turn: data as an object is returned as is, data null is returned as null, and
  // missing data becomes an empty object.
  gw_.push(FakeGateway::answer({"SUCCESS::ok"}, json{{"x", 1}}));
  gw_.push(FakeGateway::answer({"SUCCESS"}, json(nullptr)));
  gw_.push(FakeGateway::answer({"SUCCESS::"}, std::nullopt));
  auto j = jar();
  EXPECT_EQ(*call(j), (json{{"x", 1}}));
  EXPECT_TRUE(call(j)->is_null());
  EXPECT_EQ(*call(j), json::object());
}

// Success needs a ret array holding "SUCCESS" or an element starting "SUCCESS::". "SUCCESS:" with
// one colon and "SUCCESSFUL" do not count. Non-string elements are skipped, so {1, "SUCCESS::x"}
// succeeds, while a risk code ahead of a success still fails.
TEST_F(Gateway, ResultCodeTable) {
  struct Case {
    json ret;
    const char* error;  // nullptr: success
  } cases[] = {
      {json::array({"SUCCESS"}), nullptr},
      {json::array({"SUCCESS::任何说明"}), nullptr},
      {json::array({"SUCCESS:one colon"}), kNotSuccess},
      {json::array({"SUCCESSFUL"}), kNotSuccess},
      {json::array({"FAIL_BIZ::失败"}), kNotSuccess},
      {json::array(), kNotSuccess},
      {json("SUCCESS"), kNotSuccess},
      {json(nullptr), kNotSuccess},
      {json::array({1, "SUCCESS::x"}), nullptr},
      {json::array({"FAIL_SYS_USER_VALIDATE::哎哟喂,被挤爆啦", "SUCCESS::调用成功"}), kRisk},
      {json::array({"RGV587_ERROR::SM"}), kRisk},
      {json::array({"FAIL_SYS_ACCESS_DENIED"}), kRisk},
      {json::array({"FAIL_SYS_SESSION_EXPIRED::Session过期"}), kAuth},
      {json::array({"FAIL_SYS_ILLEGAL_ACCESS::非法请求"}), kAuth},
      {json::array({"ERR_LOGIN_REQUIRED"}), kAuth},
      {json::array({"FAIL_SYS_TOKEN_EMPTY::令牌为空"}), kAuth},  // no new token in this answer
  };
  for (const auto& c : cases) {
    // Every body carries data {"k":1}, so each success case also shows that data is handed back.
    json body = {{"ret", c.ret}, {"data", {{"k", 1}}}};
    gw_.push(Reply::json(body.dump()));
    auto j = jar();
    auto r = call(j);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.ret.dump();
      EXPECT_EQ(r.error(), c.error) << c.ret.dump();
      // Callers act on the kind: a lost login and a demanded check are told apart from the rest.
      const auto kind = c.error == std::string_view(kAuth)   ? base::ErrorKind::auth
                        : c.error == std::string_view(kRisk) ? base::ErrorKind::risk
                                                             : base::ErrorKind::other;
      // Only kAuth and kRisk answers carry their own kind; every other failure is reported as
      // other.
      EXPECT_EQ(r.kind(), kind) << c.ret.dump();
    } else {
      ASSERT_TRUE(r.ok()) << c.ret.dump() << " " << r.error();
      EXPECT_EQ(*r, (json{{"k", 1}}));
    }
  }
}

TEST_F(Gateway, TokenExpiryWithNewTokenRetriesOnceWithFreshSignature) {
  // The first request carries the old token and gets an expiry answer that sets a new token. Any
  // request with another token succeeds and echoes that token back.
  gw_.set_script([&](const fakes::GatewayCall& c) {
    if (c.token == "old") {
      // Moving the clock 5 ms makes the retry's t differ, showing the timestamp is read again for
      // the retry.
      clock_.advance(5);
      return FakeGateway::answer({"FAIL_SYS_TOKEN_EXOIRED::令牌过期"}, std::nullopt,
                                 {"_m_h5_tk=new_1700000999999;Path=/;Domain=market.test;Max-Age=86400"});
    }
    return FakeGateway::answer({"SUCCESS::调用成功"}, json{{"ok", c.token}});
  });
  auto j = jar();
  j["_m_h5_tk"] = "old_1";
  auto r = call(j, "order", json{{"bizOrderId", "123"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"ok", "new"}}));
  auto calls = gw_.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The retry sends the same data text but re-signs it with the new token and the new t.
  EXPECT_EQ(calls[0].data_text, calls[1].data_text);
  EXPECT_EQ(calls[1].token, "new");
  EXPECT_NE(calls[0].t, calls[1].t);
  EXPECT_TRUE(calls[1].sign_ok);
  EXPECT_EQ(j["_m_h5_tk"], "new_1700000999999");
}

// Every answer expires the token and supplies a different new one. After a single retry the call
// gives up: two requests, then kAuth.
TEST_F(Gateway, TokenExpiryTwiceIsAnAuthErrorAfterTwoRequests) {
  int n = 0;
  gw_.set_script([&](const fakes::GatewayCall&) {
    ++n;
    return FakeGateway::answer({"FAIL_SYS_TOKEN_EXPIRED::令牌过期"}, std::nullopt,
                               {"_m_h5_tk=tok" + std::to_string(n) + "_9"});
  });
  auto j = jar();
  auto r = call(j);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kAuth);
  EXPECT_EQ(gw_.calls().size(), 2u);
  EXPECT_EQ(j["_m_h5_tk"], "tok2_9");  // the second answer's cookie is kept for the next call
}

TEST_F(Gateway, TokenExpiryWithoutChangeOrWithTheSameTokenIsNotRetried) {
  // The first answer supplies no new token and the second repeats the jar's current one. Neither
  // is retried, so each call makes one request.
  gw_.push(FakeGateway::answer({"FAIL_SYS_TOKEN_EXPIRED::x"}));
  gw_.push(FakeGateway::answer({"FAIL_SYS_TOKEN_EXPIRED::x"}, std::nullopt, {"_m_h5_tk=abc123_1700000000000"}));
  auto j = jar();
  EXPECT_EQ(call(j).error(), kAuth);
  EXPECT_EQ(call(j).error(), kAuth);
  EXPECT_EQ(gw_.calls().size(), 2u);
}

// With an empty jar the first request goes out unsigned by any token. The answer supplies
// "fresh_1", so a retry with token "fresh" follows.
TEST_F(Gateway, EmptyJarIsRetriedOnlyWhenTheAnswerSuppliesAToken) {
  gw_.push(FakeGateway::answer({"FAIL_SYS_TOKEN_EMPTY::令牌为空"}, std::nullopt, {"_m_h5_tk=fresh_1"}));
  gw_.push(FakeGateway::answer({"SUCCESS"}, json{{"v", 2}}));
  mtop::CookieJar j;
  auto r = call(j);
  ASSERT_TRUE(r.ok()) << r.error();
  auto calls = gw_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].token, "");
  EXPECT_EQ(calls[1].token, "fresh");
}

TEST_F(Gateway, RedirectAndServerErrorStillUpdateTheJar) {
  // The body claims SUCCESS, but the HTTP status decides the error. Set-Cookie values from these
  // answers still land in the jar, with attributes after ';' dropped.
  for (int status : {302, 500, 403}) {
    gw_.push(FakeGateway::answer({"SUCCESS"}, json::object(),
                                 {"_m_h5_tk=after" + std::to_string(status) + "_1; Path=/", "extra=1"}, status));
    auto j = jar();
    auto r = call(j);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "闲鱼网关返回 HTTP " + std::to_string(status));
    EXPECT_EQ(j["_m_h5_tk"], "after" + std::to_string(status) + "_1");
    EXPECT_EQ(j["extra"], "1");
  }
}

// An error answer is judged by its head: a body that never finishes must not hold the call up to
// the time limit, and the head's Set-Cookie headers still reach the jar.
TEST_F(Gateway, ErrorAnswerWhoseBodyStallsReturnsAtItsHead) {
  // The head promises 100000 body bytes but only a few follow, so waiting for the body would run
  // into the time limit.
  Reply head;
  head.raw =
      "HTTP/1.1 500 Internal Server Error\r\n"
      "Set-Cookie: _m_h5_tk=afterstall_2; Path=/\r\n"
      "Set-Cookie: extra=stalled\r\n"
      "Content-Type: application/json\r\n"
      "Content-Length: 100000\r\n\r\n"
      "{\"ret\":[";
  gw_.push(head);
  // The limit is 10 s and the check allows 2 s, so passing shows the call returned at the head.
  config_.timeout_ms = 10000;
  auto j = jar();
  auto t0 = std::chrono::steady_clock::now();
  auto r = call(j);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "闲鱼网关返回 HTTP 500");
  EXPECT_EQ(j["_m_h5_tk"], "afterstall_2");
  EXPECT_EQ(j["extra"], "stalled");
}

// A success whose `data` is nested far deeper than any answer is refused as malformed rather than
// copied (which would recurse once per level and overflow the stack).
TEST_F(Gateway, DeeplyNestedAnswerIsMalformed) {
  // 70000 nested arrays are refused while 100 are accepted, so the depth limit lies between the
  // two.
  const std::string deep = std::string(70000, '[') + std::string(70000, ']');
  gw_.push(Reply::json(R"({"ret":["SUCCESS::调用成功"],"data":)" + deep + "}"));
  gw_.push(Reply::json(R"({"ret":["SUCCESS::调用成功"],"data":{"x":)" + std::string(100, '[') +
                       std::string(100, ']') + "}}"));
  auto j = jar();
  EXPECT_EQ(call(j).error(), kFormat);
  auto shallow = call(j);
  ASSERT_TRUE(shallow.ok()) << shallow.error();
  EXPECT_TRUE(shallow->contains("x"));
}

TEST_F(Gateway, SessionExpiryUpdatesJarThenFails) {
  // Max-Age=0 would delete cookie2, but it is a required cookie and is kept. The new sgcookie is
  // added.
  gw_.push(FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::Session过期"}, std::nullopt, {"cookie2=; Max-Age=0", "sgcookie=z"}));
  auto j = jar();
  EXPECT_EQ(call(j).error(), kAuth);
  EXPECT_EQ(j["cookie2"], "c2value");  // a required cookie is never dropped by a header
  EXPECT_EQ(j["sgcookie"], "z");
}

TEST_F(Gateway, BodyThatIsNotJson) {
  // An HTML page and an empty body are both reported as a format error.
  gw_.push(Reply::text("<html>login</html>"));
  gw_.push(Reply::json(""));
  auto j = jar();
  EXPECT_EQ(call(j).error(), kFormat);
  EXPECT_EQ(call(j).error(), kFormat);
}

TEST_F(Gateway, StallHitsTheTimeout) {
  Reply stall = FakeGateway::answer({"SUCCESS"});
  // The reply stalls for 5 s against a 300 ms limit. The 3 s bound leaves slack while still ruling
  // out waiting for the stall.
  stall.stall = 5s;
  gw_.push(stall);
  config_.timeout_ms = 300;
  auto j = jar();
  auto t0 = std::chrono::steady_clock::now();
  auto r = call(j);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kNetwork);
}

TEST_F(Gateway, DroppedConnectionAndClosedPort) {
  Reply drop;
  drop.drop = true;
  gw_.push(drop);
  auto j = jar();
  // A connection the fake drops without answering is reported as a network error.
  EXPECT_EQ(call(j).error(), kNetwork);

  // A port that was just bound and closed again has nobody listening.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding a zeroed address with port 0 lets the system pick a free loopback port. getsockname
  // reads that port back, and closing the socket leaves nothing listening there, so connecting is
  // refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  config_.gateway_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  auto r = call(j);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kNetwork);
}

TEST_F(Gateway, SecretsNeverReachErrorTexts) {
  // A value the HTTP layer refuses to send must not surface in the error.
  auto j = jar();
  // CR LF in a cookie value makes the Cookie header invalid, so the request is never sent (zero
  // calls recorded).
  j["cookie2"] = "secret\r\nInjected: 1";
  base::log::CaptureSink log;
  auto r = call(j);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kNetwork);
  EXPECT_EQ(gw_.calls().size(), 0u);
  // The cause is logged, the header that carried the cookie is not.
  EXPECT_NE(log.text().find("请求头含有非法字符"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("secret"), std::string::npos) << log.text();
}

TEST_F(Gateway, SetCookieHeadersWithNonAsciiBytesAreSkipped) {
  Reply r = FakeGateway::answer({"SUCCESS"});
  // The non-ASCII header is skipped, while the lower-case "set-cookie" header is still applied, so
  // header names match regardless of case.
  r.headers.emplace_back("Set-Cookie", "bad=\xe4\xb8\xad");
  r.headers.emplace_back("set-cookie", "good=1");
  gw_.push(r);
  auto j = jar();
  ASSERT_TRUE(call(j).ok());
  EXPECT_FALSE(j.contains("bad"));
  EXPECT_EQ(j["good"], "1");
}

// Each case starts from x=old. Names and values are trimmed, and the value keeps everything after
// the first '='. Nothing after '=' deletes the cookie, while whitespace after '=' keeps it as
// empty. Max-Age of zero, in any case and with any number of zeros, or a negative Max-Age deletes
// it. Max-Age 05, a non-number and Expires leave it set. A header without a value, an empty name
// or an invalid name or value leaves "old".
TEST(SetCookie, Table) {
  struct Case {
    const char* header;
    std::optional<std::string> expect_x;  // the cookie "x" afterwards; nothing: absent
  } cases[] = {
      {"x=1", "1"},
      {" x = 2 ; Path=/", "2"},
      {"x=a=b; HttpOnly", "a=b"},
      {"x=", std::nullopt},
      {"x=;Path=/", std::nullopt},
      {"x=  ", ""},  // something follows the "=": kept, trimmed to empty
      {"x=3; Max-Age=0", std::nullopt},
      {"x=3; MAX-AGE=0", std::nullopt},
      {"x=3; max-age = 000", std::nullopt},
      {"x=3; Max-Age=-1", std::nullopt},
      {"x=3; Max-Age=05", "3"},         // five seconds: not an expiry
      {"x=3; Max-Age=0x", "3"},         // not a number: the attribute is ignored
      {"x=3; Comment=max-age=0", "3"},  // only the attribute itself counts
      {"x=3; Max-Age=3600", "3"},
      {"x=3; Expires=Thu, 01 Jan 1970 00:00:00 GMT", "3"},
      {"novalue; Path=/", "old"},
      {"x y=1", "old"},   // a name our validation refuses
      {"x=a\x01" "b", "old"},  // a value our validation refuses
      {"=1", "old"},
  };
  for (const auto& c : cases) {
    // A fresh jar for each case, so cases cannot affect each other.
    mtop::CookieJar j{{"x", "old"}};
    mtop::apply_set_cookie(j, c.header);
    auto it = j.find("x");
    if (c.expect_x) {
      ASSERT_NE(it, j.end()) << c.header;
      EXPECT_EQ(it->second, *c.expect_x) << c.header;
    } else {
      EXPECT_EQ(it, j.end()) << c.header;
    }
  }
}

TEST(SetCookie, NeverLeavesAJarThatFailsValidation) {
  auto base_jar = jar();
  ASSERT_TRUE(mtop::validate_cookies(base_jar).ok());
  // Each header would remove a required cookie, empty it, or give unb a value with inner spaces.
  // The jar must come out unchanged, while a valid new unb value is taken.
  for (const char* h : {"unb=abc", "unb=", "unb=1; Max-Age=0", "cookie2=", "_m_h5_tk=; Path=/",
                        "_m_h5_tk=x; max-age=0", "unb= 12 3"}) {
    auto j = base_jar;
    mtop::apply_set_cookie(j, h);
    EXPECT_TRUE(mtop::validate_cookies(j).ok()) << h;
    EXPECT_EQ(j, base_jar) << h;
  }
  auto j = base_jar;
  mtop::apply_set_cookie(j, "unb=9988; Path=/");
  EXPECT_EQ(j["unb"], "9988");
}

}  // namespace

namespace {

// The fake must notice what it is there to check, or the tests above prove nothing.
TEST(FakeGatewaySelfCheck, FlagsTamperedRequests) {
  // This test uses no fixture, so there is no TearDown check; each call's problems are checked
  // explicitly below.
  FakeGateway gw;
  mtop::Config config;
  config.gateway_url = gw.base_url();
  config.web_origin = FakeGateway::kOrigin;
  config.app_key = FakeGateway::kAppKey;
  auto op = *mtop::find_operation("items");
  // Built directly with t = 42, so its exact query text can be located and edited.
  auto good = mtop::build_request(jar(), op, R"({"a":1})", 42, config);

  auto swapped = good;  // sign and t exchanged in the query
  // "t=42&sign=" is 10 characters and the sign that follows is 32 hex digits. Rewriting those 42
  // characters as "sign=<sig>&t=42" keeps the length and swaps the order.
  auto q = swapped.url.find("t=42&sign=");
  ASSERT_NE(q, std::string::npos);
  std::string sig = swapped.url.substr(q + 10, 32);
  swapped.url.replace(q, 10 + 32, "sign=" + sig + "&t=42");
  auto resigned = good;  // the body changed after signing
  // The URL-encoded body now carries {"a":2}, no longer the signed {"a":1}.
  resigned.body = "data=%7B%22a%22%3A2%7D";
  auto no_origin = good;
  // Drops the request's second header; the fake is expected to report a problem for it.
  no_origin.headers.erase(no_origin.headers.begin() + 1);

  // The results of perform are ignored; only what the fake recorded is checked.
  for (const auto* req : {&good, &swapped, &resigned, &no_origin}) client()->perform(*req);
  auto calls = gw.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[0].problems.empty()) << ::testing::PrintToString(calls[0].problems);
  EXPECT_FALSE(calls[1].problems.empty());
  EXPECT_FALSE(calls[2].sign_ok);
  EXPECT_FALSE(calls[3].problems.empty());
}

}  // namespace
