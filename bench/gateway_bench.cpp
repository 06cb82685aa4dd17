// Normalising a page of gateway answers, and signed gateway round trips over one kept connection.
// Each is measured next to the raw library doing the same work, for the ratio.
#include <benchmark/benchmark.h>

#include "base/json.hpp"
#include "fakes/fake_gateway.hpp"
#include "market/mtop/mtop.hpp"
#include "market/normalize.hpp"
#include "net/http.hpp"

namespace {

using base::json;

json order_answer(int i) {
  return {{"trade",
           {{"auctionTitle", "索尼 A7M4 全画幅微单 租赁 " + std::to_string(i)},
            {"orderStatusMsg", i % 2 ? "等待卖家发货" : "交易成功"},
            {"buyerNick", "买家" + std::to_string(i)},
            {"buyerId", 100000 + i},
            {"totalFee", "1,299.50"},
            {"auctionId", std::to_string(700000 + i)},
            {"sellerId", "2200123"},
            {"auctionPictUrl", "//img.alicdn.com/bao/uploaded/i4/O1CN01abc" + std::to_string(i) + "_!!0-fleamarket.jpg"},
            {"logisticsDO", {{"logisticsNo", "SF" + std::to_string(i)}, {"logisticsCompany", "顺丰速运"}}}}},
          {"itemInfo", {{"title", "x"}, {"itemId", i}}}};
}

json items_answer() {
  json cards = json::array();
  for (int i = 0; i < 50; ++i) {
    cards.push_back({{"itemId", 800000 + i},
                     {"title", "镜头 24-70mm F2.8 GM 租赁 " + std::to_string(i)},
                     {"price", "￥88.00"},
                     {"exposureNum", "1234"},
                     {"browseCount", 56},
                     {"wantNum", 7},
                     {"imageInfos", json::array({{{"url", "https://img.alicdn.com/a" + std::to_string(i) + ".jpg"}},
                                                 {{"major", true},
                                                  {"url", "https://gw.alicdn.com/m" + std::to_string(i) + ".jpg"}}})}});
  }
  return {{"data", {{"itemCards", cards}}}};
}

// A page as it arrives: 50 order details and one item list, as text.
struct Page {
  std::vector<std::string> orders;
  std::string items;
  Page() {
    for (int i = 0; i < 50; ++i) orders.push_back(order_answer(i).dump());
    items = items_answer().dump();
  }
};

void BM_NormalizePage(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& text : page.orders) {
      auto v = base::parse(text);
      auto order = normalize::normalize_order("live-2200123", "O", *v);
      n += order.ok();
    }
    auto items = normalize::normalize_list("items", "live-2200123", *base::parse(page.items));
    n += items->size();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_NormalizePage);

// Baseline: parsing the same texts and writing them back out, the least any normaliser must do.
void BM_ParseAndDumpPage(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& text : page.orders) n += base::parse(text)->dump().size();
    n += base::parse(page.items)->dump().size();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_ParseAndDumpPage);

mtop::Config loopback(const fakes::FakeGateway& gw) {
  mtop::Config c;
  c.gateway_url = gw.base_url();
  c.web_origin = fakes::FakeGateway::kOrigin;
  c.app_key = fakes::FakeGateway::kAppKey;
  return c;
}

mtop::CookieJar bench_jar() {
  return {{"_m_h5_tk", "abc123_1700000000000"}, {"cookie2", "c2value"}, {"unb", "2200123"}};
}

void BM_GatewayCall(benchmark::State& state) {
  fakes::FakeGateway gw;
  auto client = net::Client::create(net::set_desktop_user_agent({})).value();
  auto config = loopback(gw);
  auto jar = bench_jar();
  json data = {{"pageNumber", 1}, {"pageSize", 20}, {"itemStatus", 0}};
  for (auto _ : state) {
    auto r = mtop::call(*client, jar, "items", data, config);
    if (!r.ok()) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(r);
  }
  state.counters["connections"] = gw.server().connections();
  state.counters["bad_requests"] = static_cast<double>(gw.problems().size());
}
BENCHMARK(BM_GatewayCall);

// Baseline: the same prebuilt request through the HTTP client, no signing, no answer reading.
void BM_RawPost(benchmark::State& state) {
  fakes::FakeGateway gw;
  auto client = net::Client::create(net::set_desktop_user_agent({})).value();
  auto config = loopback(gw);
  auto req = mtop::build_request(bench_jar(), *mtop::find_operation("items"),
                                 R"({"itemStatus":0,"pageNumber":1,"pageSize":20})", 1700000000000, config);
  for (auto _ : state) {
    auto resp = client->perform(req);
    benchmark::DoNotOptimize(resp.body);
  }
  state.counters["connections"] = gw.server().connections();
}
BENCHMARK(BM_RawPost);

}  // namespace
