// The conversation syncs against the loopback fakes, each beside the same traffic made straight
// through the clients in the same run:
// - `sync_sessions` of a 50-conversation page with every buyer profile due, beside the IM
//   exchange (connect, register, the list and the pinned list, close) and 50 `im_user` calls;
// - `sync_messages` of a 50-message first page, beside the IM exchange (connect, register, one
//   history list, close) and its three gateway calls (two profiles, the header).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "live_shop.hpp"

#include "base/clock.hpp"
#include "core/state.hpp"
#include "fakes/fake_gateway.hpp"
#include "fakes/im_server.hpp"
#include "fakes/secret_store.hpp"
#include "market/accounts.hpp"
#include "market/im/channel.hpp"
#include "market/im/paging.hpp"
#include "net/http.hpp"
#include "shop/executor/executor.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace {

using base::json;

constexpr const char* kShop = bench::kLiveShop;
constexpr const char* kOwn = bench::kLiveOwn;
constexpr std::int64_t kStart = 1'700'000'000'000;

json conversation(int i) {
  const std::string id = std::to_string(40000000000 + i);
  const std::string buyer = std::to_string(9000 + i);
  json conv = {{"cid", id + "@goofish"},
               {"bizType", "1"},
               {"pairFirst", std::string(kOwn) + "@goofish"},
               {"pairSecond", buyer + "@goofish"},
               {"extension",
                {{"itemId", "7001"},
                 {"itemSellerId", kOwn},
                 {"title", "买家" + buyer},
                 {"itemTitle", "富士 X100V 出租"},
                 {"itemMainPic", "https://img.alicdn.com/bao/x.jpg"}}}};
  json user = {{"visible", 1},
               {"redPoint", i % 3},
               {"modifyTime", kStart + i},
               {"topRank", 0},
               {"lastMessage",
                {{"message",
                  {{"messageId", "last-" + id},
                   {"createAt", kStart + i},
                   {"content", {{"custom", {{"summary", "这台相机还可以租吗？"}}}}}}}}},
               {"singleChatConversation", conv}};
  return {{"type", 1}, {"singleChatUserConversation", user}};
}

json conversation_page() {
  json list = json::array();
  for (int i = 0; i < 50; ++i) list.push_back(conversation(i));
  return {{"hasMore", true}, {"nextCursor", kStart}, {"userConvs", list}};
}

json message_page() {
  json list = json::array();
  for (int i = 0; i < 50; ++i) {
    json m = {
        {"messageId", std::to_string(3000000000000 + i) + ".PNM"},
        {"createAt", kStart + i * 1000},
        {"sender", {{"uid", (i % 2 ? "9001" : kOwn) + std::string("@goofish")}}},
        {"content", {{"custom", {{"summary", "这台相机周末可以租吗？押金多少？第" + std::to_string(i) + "条"}}}}}};
    list.push_back({{"message", m}, {"readStatus", 1}});
  }
  return {{"hasMore", true}, {"nextCursor", kStart}, {"userMessageModels", list}};
}

// The clock is set before the shop is stored.
struct Clocked {
  base::FixedClock clock{kStart};
  base::ScopedClock scoped{clock};
};

// The live shop, with the fake IM serving both pages.
struct World : Clocked, bench::LiveShop {
  World() {
    im.set_page(std::string(im::kListNewestPath), im::kFirstCursor, conversation_page());
    im.set_body(std::string(im::kListTopPath),
                json{{"hasMore", false}, {"nextCursor", 0}, {"userConvs", json::array()}});
    im.set_page(std::string(im::kListMessagesPath), im::kFirstCursor, message_page());
  }

  void sync(std::string_view action, const json& payload, benchmark::State& st) {
    auto r = service::run_service_action_blocking(*state, action, payload, config);
    if (!r.ok()) st.SkipWithError(r.error().c_str());
  }
};

void BM_SyncSessions(benchmark::State& st) {
  World w;
  for (auto _ : st) {
    // A day later every stored profile is due again.
    w.clock.advance(service::kProfileAgeMs + 1);
    w.sync("sync_sessions", {{"accountId", kShop}}, st);
  }
  st.counters["im_user"] = static_cast<double>(w.gateway.calls_to("im_user").size()) / st.iterations();
}
BENCHMARK(BM_SyncSessions)->Unit(benchmark::kMillisecond);

// The same traffic straight through the clients: no store, no normalising, no jar at rest.
void BM_SyncSessionsTraffic(benchmark::State& st) {
  World w;
  const json top = json::array({json{{"maxCount", 2000}, {"topRank", im::kFirstCursor}}});
  for (auto _ : st) {
    auto channel = im::connect(*w.state->client, w.jar, "dev-1", w.config.im, w.config.gateway);
    if (!channel.ok()) return st.SkipWithError(channel.error().c_str());
    auto list = im::request(*channel, im::kListNewestPath, json::array({im::kFirstCursor, 50}));
    auto pinned = im::request(*channel, im::kListTopPath, top);
    im::close(*channel);
    if (!list.ok() || !pinned.ok()) return st.SkipWithError("list");
    for (int i = 0; i < 50; ++i) {
      json data = {{"isOwner", false},
                   {"messageId", "last-" + std::to_string(40000000000 + i)},
                   {"sessionId", std::to_string(40000000000 + i)},
                   {"sessionType", 1},
                   {"type", 0},
                   {"userId", std::to_string(9000 + i)}};
      auto info = mtop::call(*w.state->client, w.jar, "im_user", data, w.config.gateway);
      if (!info.ok()) return st.SkipWithError(info.error().c_str());
    }
  }
}
BENCHMARK(BM_SyncSessionsTraffic)->Unit(benchmark::kMillisecond);

void BM_SyncMessages(benchmark::State& st) {
  World w;
  const std::string id = "40000000000";
  {
    auto db = w.state->db->lock().value();
    json chat = {{"id", id},          {"accountId", kShop},
                 {"source", "im"},    {"cid", id + "@goofish"},
                 {"buyerId", "9001"}, {"itemId", "7001"},
                 {"sessionType", 1},  {"userType", 0},
                 {"peerType", 0},     {"lastMessageId", "last-" + id}};
    if (!store::put_record(db.conn(), store::kind::kSessions, kShop, id, chat).ok()) std::abort();
  }
  for (auto _ : st) w.sync("sync_messages", {{"accountId", kShop}, {"sessionId", id}}, st);
}
BENCHMARK(BM_SyncMessages)->Unit(benchmark::kMillisecond);

void BM_SyncMessagesTraffic(benchmark::State& st) {
  World w;
  const std::string id = "40000000000";
  for (auto _ : st) {
    auto channel = im::connect(*w.state->client, w.jar, "dev-1", w.config.im, w.config.gateway);
    if (!channel.ok()) return st.SkipWithError(channel.error().c_str());
    auto page = im::request(*channel, im::kListMessagesPath,
                            json::array({id + "@goofish", false, im::kFirstCursor, 50, false}));
    im::close(*channel);
    if (!page.ok()) return st.SkipWithError(page.error().c_str());
    for (bool owner : {false, true}) {
      json data = {{"isOwner", owner}, {"messageId", "last-" + id},      {"sessionId", id}, {"sessionType", 1},
                   {"type", 0},        {"userId", owner ? kOwn : "9001"}};
      if (!mtop::call(*w.state->client, w.jar, "im_user", data, w.config.gateway).ok())
        return st.SkipWithError("im_user");
    }
    json head = {{"itemId", "7001"}, {"sessionId", id}, {"sessionType", 1}};
    if (!mtop::call(*w.state->client, w.jar, "headinfo", head, w.config.gateway).ok())
      return st.SkipWithError("headinfo");
  }
}
BENCHMARK(BM_SyncMessagesTraffic)->Unit(benchmark::kMillisecond);

}  // namespace
