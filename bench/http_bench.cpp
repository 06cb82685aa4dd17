// Round trips of the shared HTTP client against a loopback server, reusing one connection.
#include <benchmark/benchmark.h>

#include "fakes/http_server.hpp"
#include "net/http.hpp"

static void BM_HttpRoundTrip(benchmark::State& state) {
  fakes::HttpServer server([](const fakes::RecordedRequest&) { return fakes::Reply::json("{\"ok\":true}"); });
  auto client = net::Client::create({}).value();
  net::Request req;
  req.url = server.base_url() + "/ping";
  for (auto _ : state) {
    auto resp = client->perform(req);
    benchmark::DoNotOptimize(resp.body);
  }
  state.counters["connections"] = server.connections();
}
BENCHMARK(BM_HttpRoundTrip);
