// Round trips of the shared HTTP client against a loopback server, reusing one connection.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

// One upload's path, credential and ~190-byte JSON record, as the backup pass sends them.
constexpr const char* kUploadPath = "/v1/accounts/live-a/rules/r1";
constexpr const char* kUploadAuthorization = "Bearer 0123456789abcdef0123456789abcdef";
static std::string upload_body() {
  return R"({"data":{"accountId":"live-a","id":"r1","text":")" + std::string(140, 'x') + R"("},"expectedVersion":0})";
}

// The backend's answer to an upload: the record echoed back with its new version.
static fakes::Reply answer_upload(const fakes::RecordedRequest&) {
  return fakes::Reply::json(R"({"record":{"accountId":"live-a","id":"r1","kind":"rules","version":1}})");
}

// One upload as the backup pass sends it: a PUT of a ~190-byte JSON record with a bearer token,
// over the kept connection, answered with the record echoed back. The thread's CPU per request
// is what the pass pays per record beside the store.
static void BM_HttpUploadPut(benchmark::State& state) {
  fakes::HttpServer server(answer_upload);
  auto client = net::Client::create({}).value();
  const std::string body = upload_body();
  for (auto _ : state) {
    net::Request req;
    req.method = "PUT";
    req.url = server.base_url() + kUploadPath;
    req.headers.emplace_back("Authorization", kUploadAuthorization);
    req.set_json(body);
    auto resp = client->perform(req);
    if (!resp.ok() || resp.status != 200) state.SkipWithError("upload failed");
    benchmark::DoNotOptimize(resp.body);
  }
  state.counters["connections"] = server.connections();
}
BENCHMARK(BM_HttpUploadPut);

// The floor under BM_HttpUploadPut: the same request's bytes written on a plain kept socket and
// the answer read back, no client at all. What is left is the loopback and waking the server's
// thread and then this one, which every synchronous request to a local peer pays.
static void BM_LoopbackFloor(benchmark::State& state) {
  fakes::HttpServer server(answer_upload);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
    state.SkipWithError("no connection");
    if (fd >= 0) close(fd);
    return;
  }
  const std::string body = upload_body();
  const std::string request = std::string("PUT ") + kUploadPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                              kUploadAuthorization + "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  char answer[16384];
  for (auto _ : state) {
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
        recv(fd, answer, sizeof answer, 0) <= 0) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  close(fd);
}
BENCHMARK(BM_LoopbackFloor);
