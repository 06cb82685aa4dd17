// One IM operation against the loopback fake (connect, register, a list of 50 conversations,
// close), beside the raw Beast client doing the same exchange; and normalising a page of 50
// history messages.
#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "base/codec.hpp"
#include "fakes/im_server.hpp"
#include "fakes/test_pki.hpp"
#include "market/im/channel.hpp"
#include "market/im/normalize.hpp"

using base::json;

namespace {

json conversation(int i) {
  const std::string cid = std::to_string(40000000000 + i) + "@goofish";
  json payload{{"contentType", 1}, {"text", {{"text", "这台相机还可以租吗？第" + std::to_string(i) + "条"}}}};
  json message{{"messageId", "m" + std::to_string(i)},
               {"createAt", 1700000000000 + i},
               {"sender", {{"uid", "2002@goofish"}}},
               {"content", {{"contentType", 101}, {"custom", {{"data", base::base64_encode(payload.dump())},
                                                               {"summary", "这台相机还可以租吗？"}, {"type", 1}}}}},
               {"extension", {{"reminderContent", "这台相机还可以租吗？"}}}};
  json c{{"cid", cid}, {"bizType", "1"}, {"pairFirst", "1001@goofish"}, {"pairSecond", "2002@goofish"},
         {"extension", {{"ownerUserId", "2002"}, {"extUserId", "1001"}, {"ownerUserType", "0"}, {"itemId", "7001"},
                        {"itemTitle", "富士 X100V 出租"}, {"itemMainPic", "https://img.alicdn.com/bao/x.jpg"},
                        {"itemSellerId", "1001"}, {"title", "买家" + std::to_string(i)},
                        {"icon", "https://img.alicdn.com/avatar/a.png"}}}};
  return json{{"type", 1},
              {"singleChatUserConversation",
               {{"visible", 1}, {"redPoint", i % 3}, {"modifyTime", 1700000000000 + i}, {"topRank", 0},
                {"userExtension", {{"redReminder", "等待卖家发货"}, {"redReminderStyle", "1"}}},
                {"lastMessage", {{"message", message}}},
                {"singleChatConversation", c}}}};
}

json conversation_page() {
  json list = json::array();
  for (int i = 0; i < 50; ++i) list.push_back(conversation(i));
  return json{{"hasMore", true}, {"nextCursor", 1700000000000}, {"userConvs", list}};
}

// A history page of 50 messages: texts, pictures and a card, each with its Base64 custom payload.
json message_page() {
  json list = json::array();
  for (int i = 0; i < 50; ++i) {
    json payload;
    if (i % 5 == 3)
      payload = json{{"contentType", 2}, {"image", {{"pics", {{{"url", "https://img.alicdn.com/p/" + std::to_string(i) + ".jpg"}, {"width", 800}, {"height", 600}}}}}}};
    else if (i % 10 == 7)
      payload = json{{"dxCard", {{"item", {{"main", {{"exContent", {{"title", "订单已付款"}, {"desc", "请尽快发货"}, {"button", {{"text", "去发货"}}}}}}}}}}}};
    else
      payload = json{{"contentType", 1}, {"text", {{"text", "这台相机周末可以租吗？押金多少？第" + std::to_string(i) + "条"}}}};
    json m{{"messageId", std::to_string(3000000000000 + i) + ".PNM"},
           {"createAt", 1700000000000 + i * 1000},
           {"sender", {{"uid", (i % 2 ? "1001" : "2002") + std::string("@goofish")}}},
           {"content", {{"contentType", 101}, {"custom", {{"data", base::base64_encode(payload.dump())}, {"summary", "摘要"}, {"type", 1}}}}}};
    list.push_back(json{{"message", m}, {"readStatus", 1}});
  }
  return json{{"hasMore", true}, {"nextCursor", 1700000000000}, {"userMessageModels", list}};
}

im::Config config_for(const fakes::ImServer& server) {
  im::Config c;
  c.endpoint = server.url();
  c.web_origin = "https://market.test";
  return c;
}

const im::TokenCall kToken = [](const json&) -> base::Result<json> { return json{{"accessToken", "t"}}; };

void run_operation(benchmark::State& state, fakes::ImServer& server, const im::Config& config) {
  for (auto _ : state) {
    auto channel = im::connect(kToken, "dev", config);
    if (!channel.ok()) {
      state.SkipWithError(channel.error().c_str());
      return;
    }
    auto body = im::request(*channel, im::kListNewestPath, json{{"cursor", im::kListNewestPath.size()}});
    if (!body.ok()) {
      state.SkipWithError(body.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(body->size());
    im::close(*channel);
  }
  state.counters["connections"] = server.connections();
}

}  // namespace

static void BM_ImOperation_Plain(benchmark::State& state) {
  fakes::ImServer server;
  server.set_body(std::string(im::kListNewestPath), conversation_page());
  run_operation(state, server, config_for(server));
}
BENCHMARK(BM_ImOperation_Plain)->Unit(benchmark::kMicrosecond);

static void BM_ImOperation_Tls(benchmark::State& state) {
  static const auto pki = fakes::make_test_pki({"localhost"}, {"127.0.0.1"});
  fakes::ImServer::Options o;
  o.cert_pem = pki.cert_pem;
  o.key_pem = pki.key_pem;
  fakes::ImServer server(o);
  server.set_body(std::string(im::kListNewestPath), conversation_page());
  auto config = config_for(server);
  config.extra_ca_pem = pki.ca_pem;
  run_operation(state, server, config);
}
BENCHMARK(BM_ImOperation_Tls)->Unit(benchmark::kMicrosecond);

// The same exchange written directly against Beast (synchronous, no deadlines, no checks).
static void BM_RawBeastOperation_Plain(benchmark::State& state) {
  namespace asio = boost::asio;
  namespace websocket = boost::beast::websocket;
  fakes::ImServer server;
  server.set_body(std::string(im::kListNewestPath), conversation_page());
  for (auto _ : state) {
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    websocket::stream<asio::ip::tcp::socket> ws(io);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.erase(boost::beast::http::field::user_agent);
      req.set(boost::beast::http::field::origin, "https://market.test");
    }));
    ws.handshake("127.0.0.1:" + std::to_string(server.port()), "/");
    ws.text(true);
    boost::beast::flat_buffer buffer;
    ws.write(asio::buffer(json{{"headers", {{"mid", "1 0"}, {"token", "t"}}}, {"lwp", "/reg"}}.dump()));
    ws.read(buffer);
    buffer.clear();
    ws.write(asio::buffer(im::request_frame(im::kListNewestPath, json::object(), "2 0").dump()));
    ws.read(buffer);
    auto parsed = json::parse(static_cast<const char*>(buffer.data().data()),
                              static_cast<const char*>(buffer.data().data()) + buffer.size());
    benchmark::DoNotOptimize(parsed.size());
    ws.close(websocket::close_code::none);
  }
}
BENCHMARK(BM_RawBeastOperation_Plain)->Unit(benchmark::kMicrosecond);

static void BM_NormalizeMessagePage(benchmark::State& state) {
  const json reply = message_page();
  for (auto _ : state) {
    std::vector<json> records;
    records.reserve(50);
    for (const auto& entry : reply["userMessageModels"]) records.push_back(im::normalize_message("live-1001", "55", entry).value());
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_NormalizeMessagePage)->Unit(benchmark::kMicrosecond);

// The floor: the same page with only the payload decoded and the text copied, straight nlohmann.
static void BM_RawDecodeMessagePage(benchmark::State& state) {
  const json reply = message_page();
  for (auto _ : state) {
    std::vector<json> records;
    records.reserve(50);
    for (const auto& entry : reply["userMessageModels"]) {
      const auto& m = entry["message"];
      auto bytes = base::base64_decode(m["content"]["custom"]["data"].get_ref<const std::string&>());
      json payload = json::parse(*bytes);
      records.push_back(json{{"id", m["messageId"]}, {"text", payload.value("/text/text"_json_pointer, "")}});
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_RawDecodeMessagePage)->Unit(benchmark::kMicrosecond);

static void BM_NormalizeConversationPage(benchmark::State& state) {
  const json reply = conversation_page();
  for (auto _ : state) {
    auto sessions = im::normalize_conversations("live-1001", reply);
    benchmark::DoNotOptimize(sessions.value().data());
  }
  state.SetItemsProcessed(state.iterations() * 50);
}
BENCHMARK(BM_NormalizeConversationPage)->Unit(benchmark::kMicrosecond);
