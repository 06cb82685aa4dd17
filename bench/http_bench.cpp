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

// One upload as the backup pass sends it: a PUT of a ~190-byte JSON record with a bearer token,
// over the kept connection, answered with the record echoed back. The thread's CPU per request
// is what the pass pays per record beside the store.
static void BM_HttpUploadPut(benchmark::State& state) {
  fakes::HttpServer server([](const fakes::RecordedRequest&) {
    return fakes::Reply::json(R"({"record":{"accountId":"live-a","id":"r1","kind":"rules","version":1}})");
  });
  auto client = net::Client::create({}).value();
  const std::string body =
      R"({"data":{"accountId":"live-a","id":"r1","text":")" + std::string(140, 'x') + R"("},"expectedVersion":0})";
  for (auto _ : state) {
    net::Request req;
    req.method = "PUT";
    req.url = server.base_url() + "/v1/accounts/live-a/rules/r1";
    req.headers.emplace_back("Authorization", "Bearer 0123456789abcdef0123456789abcdef");
    req.set_json(body);
    auto resp = client->perform(req);
    if (!resp.ok() || resp.status != 200) state.SkipWithError("upload failed");
    benchmark::DoNotOptimize(resp.body);
  }
  state.counters["connections"] = server.connections();
}
BENCHMARK(BM_HttpUploadPut);
