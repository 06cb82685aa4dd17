/*
 * Drives the IM channel against a fake WebSocket server that records every handshake and frame, so
 * tests can pin exact bytes. connect first asks a token call for an access token, then opens the
 * handshake and sends a /reg frame whose reply must succeed. request sends one frame and waits for
 * the reply that carries the same mid, acknowledging pushes and answering pings meanwhile; close
 * sends a Close frame. Failures at each stage come back as fixed, labelled texts, and after a
 * failed registration or a timeout the channel can no longer be used. The last tests cover TLS
 * trust and the token taken through the gateway.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "base/clock.hpp"
#include "fakes/fake_gateway.hpp"
#include "fakes/im_server.hpp"
#include "fakes/test_pki.hpp"
#include "market/im/channel.hpp"
#include "market/im/normalize.hpp"
#include "net/http.hpp"

using base::json;
using fakes::ImOut;
using fakes::ImServer;
using namespace std::chrono_literals;

namespace {

// config_for sends this Origin. The fake server accepts it by default, as the first test's
// accepted handshake shows, and refuses another.
constexpr char kOrigin[] = "https://market.test";

// Records the data of every token request and answers with answer. The default is a usable token,
// so tests about later stages get past connect.
struct TokenFake {
  std::vector<json> calls;
  base::Result<json> answer = json{{"accessToken", "tok-secret"}};
  // The returned call captures this, so the TokenFake must outlive every use of it.
  im::TokenCall call() {
    return [this](const json& data) -> base::Result<json> {
      calls.push_back(data);
      return answer;
    };
  }
};

// Points the channel at the fake server's URL with 2s timeouts; tests that expect silence shorten
// reply_timeout so they end quickly.
im::Config config_for(const ImServer& server) {
  im::Config c;
  c.endpoint = server.url();
  c.web_origin = kOrigin;
  c.app_key = "0123456789abcdef0123456789abcdef";
  c.connect_timeout = 2s;
  c.reply_timeout = 2s;
  return c;
}

// Keeps the frames of one kind, such as "text", "close" or "pong", in the order the server
// recorded them.
std::vector<fakes::ImFrame> of_kind(const std::vector<fakes::ImFrame>& frames, const std::string& kind) {
  std::vector<fakes::ImFrame> out;
  for (const auto& f : frames)
    if (f.kind == kind) out.push_back(f);
  return out;
}

// Answers the list request with `before` followed by `tail(frame)`; everything else as usual.
ImServer::Script on_list(ImServer& server, std::function<std::vector<ImOut>(const json&)> steps) {
  // Captures server by reference, so the server must outlive the script. Frames for other paths,
  // /reg included, get the server's default answer.
  return [&server, steps](const json& frame, int) {
    if (ImServer::lwp(frame) == std::string(im::kListNewestPath)) return steps(frame);
    return server.default_answer(frame);
  };
}

}  // namespace

TEST(ImChannel, ConnectRegisterRequestClose) {
  ImServer server;
  server.set_body(std::string(im::kListNewestPath), json{{"hasMore", false}, {"userConvs", json::array()}});
  // The fixed clock makes the time part of each mid known, so the regex below can pin everything
  // but the random prefix.
  base::FixedClock clock(1700000000123);
  base::ScopedClock scoped(clock);
  TokenFake token;

  auto channel = im::connect(token.call(), "dev-1", config_for(server));
  ASSERT_TRUE(channel.ok()) << channel.error();
  auto body = im::request(*channel, im::kListNewestPath, json{{"cursor", 5}});
  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(*body, (json{{"hasMore", false}, {"userConvs", json::array()}}));
  im::close(*channel);
  // Three frames are expected: the registration, the request and the Close.
  ASSERT_TRUE(server.wait_frames(3));
  ASSERT_TRUE(server.wait_idle());

  ASSERT_EQ(token.calls.size(), 1u);
  // The token call receives compact JSON with its members in byte order.
  EXPECT_EQ(token.calls[0].dump(), R"({"appKey":"0123456789abcdef0123456789abcdef","deviceId":"dev-1"})");

  // The handshake: the upgrade headers and Origin, nothing that identifies the library.
  auto hs = server.handshakes();
  ASSERT_EQ(hs.size(), 1u);
  EXPECT_TRUE(hs[0].accepted);
  EXPECT_EQ(hs[0].target, "/");
  std::vector<std::string> names;
  for (const auto& [k, v] : hs[0].headers) names.push_back(k);
  // The names must match in exactly this order, so any extra header fails the comparison.
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                             "Sec-WebSocket-Version", "Origin"}));
  EXPECT_EQ(*hs[0].header("Origin"), kOrigin);
  EXPECT_EQ(*hs[0].header("Host"), "127.0.0.1:" + std::to_string(server.port()));

  auto frames = server.frames();
  ASSERT_EQ(frames.size(), 3u);
  // A mid is a random number from 0 to 999 without leading zeros, then the clock's milliseconds,
  // then " 0". With a prefix of 42 it reads "421700000000123 0".
  const std::regex mid_form("^(0|[1-9][0-9]{0,2})1700000000123 0$");
  // Registration: no body, headers in byte order, the token only here.
  const json reg = frames[0].json();
  const std::string reg_mid = ImServer::mid(reg);
  EXPECT_TRUE(std::regex_match(reg_mid, mid_form)) << reg_mid;
  // The registration frame is compared byte for byte, so the member order must match, and so must
  // the mid taken from the frame itself.
  EXPECT_EQ(frames[0].data,
            R"({"headers":{"app-key":"0123456789abcdef0123456789abcdef","cache-header":"app-key token ua wv",)"
            R"("did":"dev-1","dt":"j","mid":")" + reg_mid +
                R"(","sync":"0,0;0;0;","token":"tok-secret","ua":")" + std::string(im::kBrowserUa) +
                R"(","wv":"im:3,au:3,sy:6"},"lwp":"/reg"})");
  EXPECT_EQ(im::kBrowserUa.size(), 162u);
  // The request: compact, members in byte order.
  const std::string list_mid = ImServer::mid(frames[1].json());
  EXPECT_TRUE(std::regex_match(list_mid, mid_form)) << list_mid;
  EXPECT_EQ(frames[1].data,
            R"({"body":{"cursor":5},"headers":{"mid":")" + list_mid + R"("},"lwp":"/r/Conversation/listNewestPagination"})");
  // Close frame without a status code.
  EXPECT_EQ(frames[2].kind, "close");
  EXPECT_EQ(frames[2].data, "");
}

// An error from the token call is passed through verbatim. An answer without a non-empty string
// accessToken gets the no-token text. connections() staying at zero shows that no connection was
// opened.
TEST(ImChannel, TokenFailuresStopBeforeConnecting) {
  ImServer server;
  struct Case {
    base::Result<json> answer;
    std::string error;
  };
  const std::string no_token = "AUTH: 未取得聊天登录令牌，请重新验证登录";
  std::vector<Case> cases;
  cases.push_back({base::fail("AUTH: 登录已过期，请重新登录账号"), "AUTH: 登录已过期，请重新登录账号"});
  cases.push_back({base::fail("RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作"),
                   "RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作"});
  cases.push_back({base::fail("闲鱼网关返回 HTTP 500"), "闲鱼网关返回 HTTP 500"});
  // An empty object, an empty string, a number, null and an array all give the no-token text.
  cases.push_back({json::object(), no_token});
  cases.push_back({json{{"accessToken", ""}}, no_token});
  cases.push_back({json{{"accessToken", 12}}, no_token});
  cases.push_back({json(nullptr), no_token});
  cases.push_back({json::array({"x"}), no_token});
  for (auto& c : cases) {
    TokenFake token;
    token.answer = c.answer;
    auto channel = im::connect(token.call(), "d", config_for(server));
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), c.error);
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST(ImChannel, EndpointThatCannotFormAHandshake) {
  TokenFake token;
  for (const char* endpoint : {"https://im.test/", "wss://", "wss:///", "wss://im.test:0/", "wss://im.test:70000/",
                               "wss://im.test:/", "wss://user@im.test/", "wss://im.test:44a/", "ws://im.example/",
                               "wss://[::1/", ""}) {
    im::Config c;
    c.endpoint = endpoint;
    auto channel = im::connect(token.call(), "d", c);
    ASSERT_FALSE(channel.ok()) << endpoint;
    EXPECT_EQ(channel.error(), "聊天连接配置错误") << endpoint;
  }
}

TEST(ImChannel, ConnectionFailures) {
  TokenFake token;
  {
    // Nothing listens on the port any more.
    int port;
    {
      ImServer gone;
      port = gone.port();
    }
    im::Config c;
    c.endpoint = "ws://127.0.0.1:" + std::to_string(port) + "/";
    auto channel = im::connect(token.call(), "d", c);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), "无法连接闲鱼消息通道");
  }
  {
    // The wrong Origin is refused by the service's handshake.
    ImServer server;
    auto c = config_for(server);
    c.web_origin = "https://elsewhere.test";
    auto channel = im::connect(token.call(), "d", c);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), "无法连接闲鱼消息通道");
    // The handshake reached the server and was refused there, which gives the same text as a
    // refused TCP connection.
    ASSERT_EQ(server.handshakes().size(), 1u);
    EXPECT_FALSE(server.handshakes()[0].accepted);
  }
  {
    // TCP is accepted but the upgrade never comes.
    ImServer::Options o;
    o.handshake_stall = 3s;
    ImServer server(o);
    auto c = config_for(server);
    // connect_timeout bounds the wait for the upgrade; the bound on elapsed time shows that the 3s
    // stall is not waited out.
    c.connect_timeout = 150ms;
    const auto start = std::chrono::steady_clock::now();
    auto channel = im::connect(token.call(), "d", c);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), "聊天连接超时");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

TEST(ImChannel, RegistrationFailuresAreLabelledAndDropTheConnection) {
  struct Case {
    std::function<std::vector<ImOut>(const json&)> answer;
    std::string error;
  };
  // 401 and 403 give the AUTH text; any other code, a Close frame or silence gives a text labelled
  // for registration.
  const std::vector<Case> cases = {
      {[](const json& f) { return std::vector{ImServer::reply(f, 401)}; }, "AUTH: 聊天登录失效，请重新验证账号"},
      {[](const json& f) { return std::vector{ImServer::reply(f, 403)}; }, "AUTH: 聊天登录失效，请重新验证账号"},
      {[](const json& f) { return std::vector{ImServer::reply(f, 500)}; },
       "聊天注册：闲鱼消息通道未返回成功，已保留本地缓存"},
      {[](const json&) { return std::vector{ImOut::close()}; }, "聊天注册：闲鱼消息通道已关闭，请稍后重试"},
      {[](const json&) { return std::vector<ImOut>{}; }, "聊天注册：读取最近消息超时，已保留本地缓存"},
  };
  for (const auto& c : cases) {
    ImServer server;
    // Only /reg is answered; any later frame would get nothing.
    server.set_script([&](const json& frame, int) {
      return ImServer::lwp(frame) == "/reg" ? c.answer(frame) : std::vector<ImOut>{};
    });
    TokenFake token;
    auto config = config_for(server);
    // 200ms keeps the silence case short.
    config.reply_timeout = 200ms;
    auto channel = im::connect(token.call(), "d", config);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), c.error);
    ASSERT_TRUE(server.wait_idle());
    // Only the registration went out: no Close frame of ours after a failed registration.
    auto frames = server.frames();
    // A single text frame means nothing followed the registration.
    EXPECT_EQ(of_kind(frames, "text").size(), 1u) << c.error;
    // A Close frame is allowed only in the case where the server closed first, whose text is the
    // only one with the closed wording.
    EXPECT_TRUE(of_kind(frames, "close").empty() || c.error.find("已关闭") != std::string::npos) << c.error;
  }
}

// Everything the service may send while the client waits for one reply.
TEST(ImChannel, ReplyRecognition) {
  // expected holds either the body that request must return or the exact error text.
  struct Case {
    const char* name;
    std::function<std::vector<ImOut>(const json&)> steps;
    base::Result<json> expected;
  };
  const json ok_body{{"ok", 1}};
  // Builds a push on /s/para; null headers leaves the member out.
  auto push = [](json headers) {
    json p{{"lwp", "/s/para"}, {"body", {{"x", 1}}}};
    if (!headers.is_null()) p["headers"] = headers;
    return ImOut::json(p);
  };
  // The reply is the frame whose headers.mid equals the request's and that carries a code. Only
  // the integer 200 is success, giving its body, or null when there is none. 401 and 403 give the
  // AUTH text. A string, fractional, null or negative code is a failure labelled for the
  // newest-list request.
  const std::vector<Case> cases = {
      {"plain", [&](const json& f) { return std::vector{ImServer::reply(f, 200, ok_body)}; }, ok_body},
      {"no body", [&](const json& f) { return std::vector{ImServer::reply(f, 200)}; }, json(nullptr)},
      {"pushes and a ping first",
       [&](const json& f) {
         // Pushes with and without headers, a ping and a binary frame are all passed over before
         // the reply.
         return std::vector{push(json{{"mid", "p1"}, {"sid", "s"}}), push(nullptr), ImOut::ping("hello"),
                            ImOut::binary("\x01\x02"), ImServer::reply(f, 200, ok_body)};
       },
       ok_body},
      {"foreign mid first",
       [&](const json& f) {
         // A failing code under another mid is not this request's reply and is ignored.
         return std::vector{ImOut::json({{"code", 500}, {"headers", {{"mid", "1 0"}}}}), ImServer::reply(f, 200, ok_body)};
       },
       ok_body},
      {"own mid without code",
       [&](const json& f) {
         // The request's own mid without a code is not taken as the reply either.
         return std::vector{ImOut::json({{"headers", {{"mid", ImServer::mid(f)}}}, {"lwp", "/r/x"}}),
                            ImServer::reply(f, 200, ok_body)};
       },
       ok_body},
      {"code 401", [&](const json& f) { return std::vector{ImServer::reply(f, 401)}; },
       base::fail("AUTH: 聊天登录失效，请重新验证账号")},
      {"code 403", [&](const json& f) { return std::vector{ImServer::reply(f, 403)}; },
       base::fail("AUTH: 聊天登录失效，请重新验证账号")},
      {"code 500", [&](const json& f) { return std::vector{ImServer::reply(f, 500, ok_body)}; },
       base::fail("最近会话：闲鱼消息通道未返回成功，已保留本地缓存")},
      {"code as text", [&](const json& f) { return std::vector{ImServer::reply(f, "200", ok_body)}; },
       base::fail("最近会话：闲鱼消息通道未返回成功，已保留本地缓存")},
      {"fractional code", [&](const json& f) { return std::vector{ImServer::reply(f, 200.0, ok_body)}; },
       base::fail("最近会话：闲鱼消息通道未返回成功，已保留本地缓存")},
      {"null code", [&](const json& f) { return std::vector{ImServer::reply(f, nullptr, ok_body)}; },
       base::fail("最近会话：闲鱼消息通道未返回成功，已保留本地缓存")},
      {"negative code", [&](const json& f) { return std::vector{ImServer::reply(f, -200, ok_body)}; },
       base::fail("最近会话：闲鱼消息通道未返回成功，已保留本地缓存")},
      {"close frame", [&](const json&) { return std::vector{ImOut::close()}; },
       base::fail("最近会话：闲鱼消息通道已关闭，请稍后重试")},
      {"close frame of a peer that keeps the connection",
       [&](const json&) { return std::vector{ImOut::close_and_linger(3s)}; },
       base::fail("最近会话：闲鱼消息通道已关闭，请稍后重试")},
      {"dropped", [&](const json&) { return std::vector{ImOut::drop()}; },
       base::fail("最近会话：闲鱼消息通道已关闭，请稍后重试")},
      {"invalid json after valid frames",
       [&](const json&) { return std::vector{push(json{{"mid", "p"}}), ImOut::text("{not json")}; },
       base::fail("最近会话：消息通道响应格式异常")},
      {"silence", [&](const json&) { return std::vector<ImOut>{}; },
       base::fail("最近会话：读取最近消息超时，已保留本地缓存")},
  };
  // Each case gets a fresh server and channel; a 300ms reply_timeout ends the silence case
  // quickly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImServer server;
    server.set_script(on_list(server, c.steps));
    TokenFake token;
    auto config = config_for(server);
    config.reply_timeout = 300ms;
    auto channel = im::connect(token.call(), "d", config);
    ASSERT_TRUE(channel.ok()) << channel.error();
    auto result = im::request(*channel, im::kListNewestPath, json::object());
    // Success is compared first, so a mismatch prints the body or error that came back.
    ASSERT_EQ(result.ok(), c.expected.ok()) << (result.ok() ? result->dump() : result.error());
    if (result.ok())
      EXPECT_EQ(*result, *c.expected);
    else
      EXPECT_EQ(result.error(), c.expected.error());
    im::close(*channel);
  }
}

TEST(ImChannel, PushesAreAcknowledgedAndPingsAnswered) {
  ImServer server;
  // A push is a frame whose lwp is text starting with "/s/". Each push is acknowledged with code
  // 200 and its headers echoed, or null when it has none. The request's own mid on a push path
  // without a code is acknowledged and not taken as the reply.
  server.set_script(on_list(server, [](const json& f) {
    return std::vector{
        ImOut::json({{"lwp", "/s/para"}, {"headers", {{"mid", "p1"}, {"sid", "s9"}}}}),
        ImOut::json({{"lwp", "/s/sync"}}),
        // Not pushes: "/s" alone, "/sx", a non-text lwp.
        ImOut::json({{"lwp", "/s"}, {"headers", {{"mid", "n1"}}}}),
        ImOut::json({{"lwp", "/sync"}, {"headers", {{"mid", "n2"}}}}),
        ImOut::json({{"lwp", 7}, {"headers", {{"mid", "n3"}}}}),
        // The awaited mid without code on a push path: acknowledged, not the reply.
        ImOut::json({{"lwp", "/s/x"}, {"headers", {{"mid", ImServer::mid(f)}}}}),
        ImOut::ping("payload-1"),
        ImServer::reply(f, 200, json{{"n", 1}}),
    };
  }));
  TokenFake token;
  auto channel = im::connect(token.call(), "d", config_for(server));
  ASSERT_TRUE(channel.ok()) << channel.error();
  auto result = im::request(*channel, im::kListNewestPath, json::object());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, (json{{"n", 1}}));
  im::close(*channel);
  ASSERT_TRUE(server.wait_idle());

  const auto frames = server.frames();
  auto texts = of_kind(frames, "text");
  // The three acknowledgements belong to p1, the header-less /s/sync push and the push carrying
  // the request's mid, in that order. The /s, /sync and numeric-lwp frames got none.
  ASSERT_EQ(texts.size(), 5u);  // reg, request, three acknowledgements
  EXPECT_EQ(texts[2].data, R"({"code":200,"headers":{"mid":"p1","sid":"s9"}})");
  EXPECT_EQ(texts[3].data, R"({"code":200,"headers":null})");
  EXPECT_EQ(texts[4].data, R"({"code":200,"headers":{"mid":")" + ImServer::mid(texts[1].json()) + R"("}})");
  auto pongs = of_kind(frames, "pong");
  // The ping is answered with a pong carrying the same payload.
  ASSERT_EQ(pongs.size(), 1u);
  EXPECT_EQ(pongs[0].data, "payload-1");
}

// Pushes and pings arriving all the time, or a peer that sends pushes but stops reading so that
// the acknowledgements back up: the wait still ends at its own deadline, with the timeout.
TEST(ImChannel, PushesDoNotExtendTheDeadline) {
  // timeout becomes reply_timeout; at_most is the upper bound on how long the request may take.
  struct Case {
    const char* name;
    std::function<std::vector<ImOut>()> steps;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds at_most;
  };
  const std::vector<Case> cases = {
      {"steady pushes and pings",
       [] {
         // Each round sends a push and a ping, then pauses 40ms, so 100 rounds last about 4s, far
         // beyond the 250ms deadline.
         std::vector<ImOut> steps;
         for (int i = 0; i < 100; ++i) {
           steps.push_back(ImOut::json({{"lwp", "/s/para"}, {"headers", {{"mid", std::to_string(i)}}}}));
           steps.push_back(ImOut::ping("p"));
           steps.push_back(ImOut::sleep(40ms));
         }
         return steps;
       },
       250ms, 1500ms},
      {"acknowledgements backed up",
       [] {
         std::vector<ImOut> steps;
         // 32 pushes each carry a 1 MiB header that every acknowledgement echoes back. The server
         // then sleeps 3s, so writing those acknowledgements can block.
         const std::string big(1 << 20, 'h');
         for (int i = 0; i < 32; ++i)
           steps.push_back(ImOut::json({{"lwp", "/s/para"}, {"headers", {{"mid", std::to_string(i)}, {"pad", big}}}}));
         steps.push_back(ImOut::sleep(3s));
         return steps;
       },
       400ms, 700ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImServer server;
    server.set_script(on_list(server, [&](const json&) { return c.steps(); }));
    TokenFake token;
    auto config = config_for(server);
    config.reply_timeout = c.timeout;
    auto channel = im::connect(token.call(), "d", config);
    ASSERT_TRUE(channel.ok()) << channel.error();
    const auto start = std::chrono::steady_clock::now();
    auto result = im::request(*channel, im::kListNewestPath, json::object());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "最近会话：读取最近消息超时，已保留本地缓存");
    // The wait must last at least the deadline, less 10ms of slack.
    EXPECT_GE(elapsed, c.timeout - 10ms);
    EXPECT_LT(elapsed, c.at_most);
    // After a timeout the channel is gone: closing is harmless and later calls say so.
    im::close(*channel);
    // This path is allowed, so the error comes from the dead channel and not from the path check.
    EXPECT_EQ(im::request(*channel, im::kListTopPath, json::object()).error(), "消息通道已断开，请重试");
    EXPECT_EQ(im::await_reply(*channel, "1 0").error(), "闲鱼消息通道已关闭，请稍后重试");
  }
}

TEST(ImChannel, OnlyReadPathsAreRequested) {
  ImServer server;
  TokenFake token;
  auto channel = im::connect(token.call(), "", config_for(server));
  ASSERT_TRUE(channel.ok()) << channel.error();
  // Paths other than the three read paths are refused without sending anything: one with a
  // trailing slash, the send path, /reg and the empty path.
  for (std::string path : {std::string(im::kListTopPath) + "/", std::string(im::kSendPath), std::string("/reg"),
                           std::string("")}) {
    auto result = im::request(*channel, path, json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "不支持的聊天操作");
  }
  for (auto path : {im::kListNewestPath, im::kListTopPath, im::kListMessagesPath})
    EXPECT_TRUE(im::request(*channel, path, json::object()).ok()) << path;
  im::close(*channel);
  ASSERT_TRUE(server.wait_idle());
  auto texts = of_kind(server.frames(), "text");
  // Four text frames: the registration and the three allowed requests; the refused paths sent
  // none.
  EXPECT_EQ(texts.size(), 4u);
  // An empty device id goes out as is.
  EXPECT_EQ(texts[0].json()["headers"]["did"], "");
}

// A history entry nested far deeper than any answer is refused when the frame is read: copying it
// into a record (its `readStatus` is kept as received) would recurse once per level.
TEST(ImChannel, DeeplyNestedHistoryEntryIsAMalformedFrame) {
  // Builds the reply as raw text, with readStatus nested depth arrays deep, and copies the
  // request's mid so that it is taken as the reply.
  auto history_reply = [](const json& request, int depth) {
    return ImOut::text(R"({"body":{"userMessageModels":[{"message":{"messageId":"m1"},"readStatus":)" +
                       std::string(depth, '[') + std::string(depth, ']') + R"(}]},"code":200,"headers":{"mid":")" +
                       ImServer::mid(request) + "\"}}");
  };
  // Which side of base::kMaxJsonDepth a depth falls on decides the expectation. Above it, the
  // reply fails with the history label's format error; otherwise readStatus survives
  // normalize_message unchanged.
  for (int depth : {70000, 100}) {
    SCOPED_TRACE(depth);
    ImServer server;
    server.set_script([&](const json& frame, int) {
      if (ImServer::lwp(frame) == std::string(im::kListMessagesPath)) return std::vector{history_reply(frame, depth)};
      return server.default_answer(frame);
    });
    TokenFake token;
    auto channel = im::connect(token.call(), "d", config_for(server));
    ASSERT_TRUE(channel.ok()) << channel.error();
    auto result = im::request(*channel, im::kListMessagesPath, json::object());
    im::close(*channel);
    if (depth > base::kMaxJsonDepth) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "历史消息：消息通道响应格式异常");
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    const json& entry = (*result)["userMessageModels"][0];
    auto message = im::normalize_message("live-1", "s", entry);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ((*message)["readStatus"], entry["readStatus"]);
  }
}

TEST(ImChannel, LabelError) {
  // The kind decides, not the wording: a lost login or a demanded check passes unchanged, any
  // other error is labelled and keeps its kind.
  using K = base::ErrorKind;
  struct Case {
    const char* error;
    K kind;
    const char* expected;
  };
  for (const auto& c : std::vector<Case>{
           {"AUTH: 聊天登录失效，请重新验证账号", K::auth, "AUTH: 聊天登录失效，请重新验证账号"},
           {"RISK: x", K::risk, "RISK: x"},
           {"AUTH: x", K::other, "最近会话：AUTH: x"},
           {"无法连接系统密钥环", K::keyring_unavailable, "最近会话：无法连接系统密钥环"},
           {"读取最近消息超时，已保留本地缓存", K::other, "最近会话：读取最近消息超时，已保留本地缓存"},
       }) {
    // label_error prefixes the label and a full-width colon unless the kind is auth or risk. The
    // text alone does not count, so "AUTH: x" with kind other is still prefixed.
    base::Error out = im::label_error("最近会话", base::fail(c.error, c.kind));
    EXPECT_EQ(out.text, c.expected);
    // The kind is kept in every case.
    EXPECT_EQ(out.kind, c.kind) << c.error;
  }
}

TEST(ImChannel, MessageIdsSpreadTheirRandomPart) {
  // With the clock at 42, every mid ends in "42 0", so everything before those last 4 characters
  // is the random prefix.
  base::FixedClock clock(42);
  base::ScopedClock scoped(clock);
  std::set<std::string> prefixes;
  for (int i = 0; i < 200; ++i) {
    std::string mid = im::new_mid();
    ASSERT_TRUE(std::regex_match(mid, std::regex("^(0|[1-9][0-9]{0,2})42 0$"))) << mid;
    prefixes.insert(mid.substr(0, mid.size() - 4));
  }
  // More than 100 distinct prefixes from 200 draws shows that the random part is spread out, not
  // fixed or narrow.
  EXPECT_GT(prefixes.size(), 100u);
}

TEST(ImChannelTls, VerifiedPeerIsReachedAndOthersAreRefused) {
  const auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
  ImServer::Options o;
  o.cert_pem = pki.cert_pem;
  o.key_pem = pki.key_pem;
  TokenFake token;
  {
    ImServer server(o);
    server.set_body(std::string(im::kListTopPath), json{{"userConvs", json::array()}});
    auto config = config_for(server);
    ASSERT_EQ(config.endpoint.rfind("wss://127.0.0.1:", 0), 0u);
    // extra_ca_pem hands the channel the test authority that signed the server's certificate.
    config.extra_ca_pem = pki.ca_pem;
    auto channel = im::connect(token.call(), "d", config);
    ASSERT_TRUE(channel.ok()) << channel.error();
    auto result = im::request(*channel, im::kListTopPath, json::object());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, (json{{"userConvs", json::array()}}));
    im::close(*channel);
    ASSERT_TRUE(server.wait_idle());
    EXPECT_EQ(of_kind(server.frames(), "close").size(), 1u);
  }
  {
    // A certificate from an authority nobody trusts.
    ImServer server(o);
    auto config = config_for(server);
    // A second call makes a different authority, one that did not sign the server's certificate.
    config.extra_ca_pem = fakes::make_test_pki({"localhost"}, {"127.0.0.1"}).ca_pem;
    auto channel = im::connect(token.call(), "d", config);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), "无法连接闲鱼消息通道");
    // No recorded frames means the channel sent nothing once verification failed.
    EXPECT_TRUE(server.frames().empty());
  }
  {
    // A trusted authority, but the certificate names another host.
    const auto other = fakes::make_test_pki({"other.test"}, {});
    ImServer::Options wrong = o;
    wrong.cert_pem = other.cert_pem;
    wrong.key_pem = other.key_pem;
    ImServer server(wrong);
    auto config = config_for(server);
    config.extra_ca_pem = other.ca_pem;
    auto channel = im::connect(token.call(), "d", config);
    ASSERT_FALSE(channel.ok());
    EXPECT_EQ(channel.error(), "无法连接闲鱼消息通道");
    EXPECT_TRUE(server.frames().empty());
  }
}

// The production form: the token through the gateway's `im_token` operation, with the shop's jar.
TEST(ImChannelGateway, TokenFromTheGatewayOperation) {
  // A real HTTP client with a desktop user agent talks to the fake gateway.
  auto client = net::Client::create(net::set_desktop_user_agent({})).value();
  fakes::FakeGateway gateway;
  mtop::Config gw;
  gw.gateway_url = gateway.base_url();
  gw.web_origin = fakes::FakeGateway::kOrigin;
  gw.app_key = fakes::FakeGateway::kAppKey;
  ImServer::Options o;
  // The fake IM server and the channel both use the gateway's Origin, so the handshake is
  // accepted.
  o.origin = fakes::FakeGateway::kOrigin;
  ImServer server(o);
  auto config = config_for(server);
  config.web_origin = fakes::FakeGateway::kOrigin;
  mtop::CookieJar jar{{"_m_h5_tk", "abc_1"}, {"cookie2", "c2"}, {"unb", "1001"}};

  // Queues one gateway answer: a success code, the token, and a Set-Cookie that replaces _m_h5_tk.
  gateway.push(fakes::FakeGateway::answer({"SUCCESS::调用成功"}, json{{"accessToken", "tok-from-gateway"}},
                                          {"_m_h5_tk=def_2; Path=/"}));
  auto channel = im::connect(*client, jar, "dev-9", config, gw);
  ASSERT_TRUE(channel.ok()) << channel.error();
  im::close(*channel);
  ASSERT_TRUE(server.wait_idle());
  auto calls = gateway.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].api, "mtop.taobao.idlemessage.pc.login.token");
  EXPECT_EQ(calls[0].version, "1.0");
  // The gateway receives the same token request data that the token call got in the first test.
  EXPECT_EQ(calls[0].data_text, R"({"appKey":"0123456789abcdef0123456789abcdef","deviceId":"dev-9"})");
  EXPECT_TRUE(gateway.problems().empty()) << ::testing::PrintToString(gateway.problems());
  EXPECT_EQ(jar["_m_h5_tk"], "def_2");  // the refreshed jar is the caller's to save
  EXPECT_EQ(server.frames()[0].json()["headers"]["token"], "tok-from-gateway");

  // A lost login at the gateway stops everything before the IM is contacted.
  gateway.push(fakes::FakeGateway::answer({"FAIL_SYS_SESSION_EXPIRED::Session过期"}));
  auto lost = im::connect(*client, jar, "dev-9", config, gw);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "AUTH: 登录已过期，请重新登录账号");
  EXPECT_EQ(lost.kind(), base::ErrorKind::auth);
  // A successful answer without accessToken is an auth error too, not a plain failure.
  gateway.push(fakes::FakeGateway::answer({"SUCCESS::调用成功"}, json{{"token", "elsewhere"}}));
  auto none = im::connect(*client, jar, "dev-9", config, gw);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "AUTH: 未取得聊天登录令牌，请重新验证登录");
  EXPECT_EQ(none.kind(), base::ErrorKind::auth);
  // Only the first connect reached the IM server.
  EXPECT_EQ(server.connections(), 1);
}
