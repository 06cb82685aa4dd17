#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/http_server.hpp"
#include "net/http.hpp"

using namespace std::chrono_literals;
using fakes::Reply;

namespace {

std::shared_ptr<net::Client> make_client(std::int64_t timeout_ms = 20000) {
  net::ClientSettings s;
  s.timeout_ms = timeout_ms;
  auto c = net::Client::create(net::set_desktop_user_agent(s));
  EXPECT_TRUE(c.ok());
  return *c;
}

}  // namespace

TEST(HttpClient, RedirectIsReturnedNotFollowed) {
  fakes::HttpServer server;
  Reply r;
  r.status = 302;
  r.headers = {{"Location", server.base_url() + "/elsewhere"}};
  server.push(r);
  auto client = make_client();
  net::Request req;
  req.url = server.base_url() + "/start";
  auto resp = client->perform(req);
  ASSERT_TRUE(resp.ok()) << resp.error;
  EXPECT_EQ(resp.status, 302);
  EXPECT_EQ(resp.header("location"), server.base_url() + "/elsewhere");
  EXPECT_EQ(server.request_count(), 1u);
  auto got = server.requests()[0];
  EXPECT_EQ(got.header("User-Agent"), std::string(net::kDesktopUserAgent));
  EXPECT_FALSE(got.header("Cookie").has_value());
}

TEST(HttpClient, EveryHeaderInOrderAndNoCookieEngine) {
  fakes::HttpServer server;
  Reply r;
  r.headers = {{"Set-Cookie", "a=1; Path=/"}, {"X-Mid", "m"}, {"Set-Cookie", "b=2"}, {"set-cookie", "a=3"}};
  server.push(r);
  server.push(Reply{});
  auto client = make_client();
  net::Request req;
  req.url = server.base_url() + "/x";
  auto resp = client->perform(req);
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp.all("Set-Cookie"), (std::vector<std::string>{"a=1; Path=/", "b=2", "a=3"}));
  ASSERT_GE(resp.headers.size(), 4u);
  EXPECT_EQ(resp.headers[1].first, "X-Mid");
  // The second request must not carry cookies from the first answer.
  client->perform(req);
  ASSERT_EQ(server.request_count(), 2u);
  EXPECT_FALSE(server.requests()[1].header("Cookie").has_value());
}

TEST(HttpClient, StalledServerHitsTimeoutWithoutHead) {
  fakes::HttpServer server;
  Reply r;
  r.stall = 3s;
  server.push(r);
  auto client = make_client();
  net::Request req;
  req.url = server.base_url() + "/slow";
  req.timeout_ms = 300;  // a request may shorten the client's limit
  auto t0 = std::chrono::steady_clock::now();
  auto resp = client->perform(req);
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(resp.ok());
  EXPECT_TRUE(resp.timed_out);
  EXPECT_FALSE(resp.head_received);
  EXPECT_LT(took, 2s);
}

TEST(HttpClient, DroppedConnectionAndClosedPort) {
  fakes::HttpServer server;
  Reply r;
  r.drop = true;
  server.push(r);
  auto client = make_client(2000);
  net::Request req;
  req.url = server.base_url() + "/drop";
  auto resp = client->perform(req);
  EXPECT_FALSE(resp.ok());
  EXPECT_FALSE(resp.head_received);
  EXPECT_FALSE(resp.timed_out);

  // An interim 100 head followed by a drop is no answer.
  Reply interim;
  interim.raw = std::string("HTTP/1.1 100 Continue\r\n\r\n");
  interim.drop = true;
  server.push(interim);
  resp = client->perform(req);
  EXPECT_FALSE(resp.ok());
  EXPECT_FALSE(resp.head_received);

  int port = server.port();
  server.stop();
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/";
  resp = client->perform(req);
  EXPECT_FALSE(resp.ok());
  EXPECT_FALSE(resp.head_received);
}

TEST(HttpClient, BodyCap) {
  fakes::HttpServer server([](const fakes::RecordedRequest&) { return Reply::text(std::string(100000, 'x')); });
  auto client = make_client();
  net::Request req;
  req.url = server.base_url() + "/big";
  req.max_body_bytes = 1000;
  auto resp = client->perform(req);
  EXPECT_FALSE(resp.ok());
  EXPECT_TRUE(resp.head_received);
  EXPECT_LE(resp.body.size(), 1000u);
  req.max_body_bytes = 100000;
  resp = client->perform(req);
  EXPECT_TRUE(resp.ok());
  EXPECT_EQ(resp.body.size(), 100000u);
}

TEST(HttpClient, ReusesOneConnectionAcrossRequestsAndThreads) {
  fakes::HttpServer server([](const fakes::RecordedRequest&) { return Reply::json("{}"); });
  auto client = make_client();
  net::Request req;
  req.url = server.base_url() + "/ping";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(client->perform(req).ok());
  EXPECT_EQ(server.connections(), 1);
  // Sequential requests from other threads still find the shared cache.
  for (int i = 0; i < 3; ++i) {
    std::thread t([&] { EXPECT_TRUE(client->perform(req).ok()); });
    t.join();
  }
  EXPECT_EQ(server.connections(), 1);
  for (const auto& r : server.requests()) EXPECT_EQ(r.connection, 1);
}

TEST(HttpClient, BodiesAndRefusedHeaders) {
  fakes::HttpServer server;
  auto client = make_client();
  net::Request form;
  form.method = "POST";
  form.url = server.base_url() + "/form";
  form.set_form({{"data", "{\"a\":\"栗 舍\"}"}, {"t", "1&2"}});
  ASSERT_TRUE(client->perform(form).ok());

  net::Request multi;
  multi.method = "POST";
  multi.url = server.base_url() + "/upload";
  multi.multipart = {{"file", std::string("\x89PNG\r\n", 6), "a.png", "image/png"}, {"name", "x", "", ""}};
  ASSERT_TRUE(client->perform(multi).ok());

  net::Request dots;
  dots.url = server.base_url() + "/a/../b/./c";
  ASSERT_TRUE(client->perform(dots).ok());

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  auto params = fakes::RecordedRequest::parse_params(reqs[0].body);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].second, "{\"a\":\"栗 舍\"}");
  EXPECT_EQ(params[1].second, "1&2");
  EXPECT_NE(reqs[1].header("Content-Type")->find("multipart/form-data; boundary="), std::string::npos);
  EXPECT_NE(reqs[1].body.find("filename=\"a.png\""), std::string::npos);
  EXPECT_EQ(reqs[2].target, "/a/../b/./c");

  for (const char* bad : {"a\r\nX-Injected: 1", "a\nb", "a\rb"}) {
    net::Request r;
    r.url = server.base_url() + "/h";
    r.headers = {{"X-Test", bad}};
    auto resp = client->perform(r);
    EXPECT_FALSE(resp.ok());
  }
  net::Request nul;
  nul.url = server.base_url() + "/h";
  nul.headers = {{"X-Test", std::string("a\0b", 3)}};
  EXPECT_FALSE(client->perform(nul).ok());
  EXPECT_EQ(server.request_count(), 3u);
}

// With head_only_unless_2xx a final answer outside 2xx ends at its head, even when its body never
// comes; a 2xx answer is read whole as before, and an interim 1xx head is not the one judged.
TEST(HttpClient, HeadOnlyUnlessSuccess) {
  const std::string stalled_body = "Content-Length: 5000\r\n\r\npartial";
  struct Case {
    std::string raw;
    long status;
    bool ok;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 500 Internal Server Error\r\nSet-Cookie: a=1\r\n" + stalled_body, 500, true, ""},
      {"HTTP/1.1 302 Found\r\nSet-Cookie: a=1\r\nLocation: /x\r\n" + stalled_body, 302, true, ""},
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nSet-Cookie: a=1\r\n" + stalled_body, 404, true, ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 4\r\n\r\nbody", 200, true, "body"},
      // A success is still read whole: its stalled body runs into the limit.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n" + stalled_body, 200, false, "partial"},
  };
  auto client = make_client(1000);
  for (const auto& c : cases) {
    fakes::HttpServer server;
    Reply r;
    r.raw = c.raw;
    server.push(r);
    net::Request req;
    req.method = "POST";
    req.url = server.base_url() + "/h5/";
    req.head_only_unless_2xx = true;
    auto t0 = std::chrono::steady_clock::now();
    auto resp = client->perform(req);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(resp.status, c.status) << c.raw;
    EXPECT_TRUE(resp.head_received) << c.raw;
    EXPECT_EQ(resp.ok(), c.ok) << c.raw << resp.error;
    EXPECT_EQ(resp.body, c.body) << c.raw;
    EXPECT_EQ(resp.all("Set-Cookie"), std::vector<std::string>{"a=1"}) << c.raw;
    // Waiting for the stalled body would have run into the limit: an error, and a second gone.
    if (c.ok) {
      EXPECT_LT(took, 900ms) << c.raw;
    }
  }
}

// A client whose kept connection to `server` dies as the next request arrives: the server reads
// that request and closes without an answer, then answers `then` to whatever comes after.
namespace {
std::shared_ptr<net::Client> client_with_dying_connection(fakes::HttpServer& server, Reply then) {
  auto client = make_client();
  net::Request warm;
  warm.url = server.base_url() + "/warm";
  server.push(Reply::json("{}"));
  EXPECT_TRUE(client->perform(warm).ok());
  Reply drop;
  drop.drop = true;
  server.push(drop);
  server.push(std::move(then));
  return client;
}
}  // namespace

// A kept-alive connection that dies as the next request arrives: libcurl would re-send that
// request on a new connection, so a POST would reach the server twice (one upload or message
// sent twice), and a versioned PUT or DELETE stored by the server would come back as a conflict.
// None of them is sent twice, and the caller reads the network error; reads and the versioned
// writes still share the cached connection.
TEST(HttpClient, ARequestThatMustNotRepeatIsSentOnceWhenAKeptConnectionDies) {
  struct Case {
    const char* label;
    net::Request request;
  };
  net::Request post;
  post.method = "POST";
  post.body = "message=1";
  net::Request form;
  form.method = "POST";
  form.multipart = {{"file", "PNGDATA", "chat.png", "image/png"}};
  net::Request patch;
  patch.method = "PATCH";
  patch.set_json("{}");
  net::Request put;
  put.method = "PUT";
  put.set_json(R"({"data":{"id":"r9"},"expectedVersion":0})");
  net::Request del;
  del.method = "DELETE";
  del.set_json(R"({"data":null,"expectedVersion":1})");
  net::Request bare_delete;
  bare_delete.method = "DELETE";
  for (Case c : {Case{"post", post}, Case{"multipart", form}, Case{"patch", patch}, Case{"put", put},
                 Case{"delete", del}, Case{"delete without a body", bare_delete}}) {
    SCOPED_TRACE(c.label);
    fakes::HttpServer server;
    // {} is what a repeated request would be answered.
    auto client = client_with_dying_connection(server, Reply::json("{}"));
    c.request.url = server.base_url() + "/send";
    const net::Response resp = client->perform(c.request);
    EXPECT_FALSE(resp.ok());
    EXPECT_TRUE(resp.error.starts_with("网络请求失败：")) << resp.error;
    std::size_t sends = 0;
    for (const auto& r : server.requests())
      if (r.path == "/send") ++sends;
    EXPECT_EQ(sends, 1u);
  }
  // A GET still rides the kept connection.
  fakes::HttpServer server([](const fakes::RecordedRequest&) { return Reply::json("{}"); });
  auto client = make_client();
  net::Request get;
  get.url = server.base_url() + "/read";
  ASSERT_TRUE(client->perform(get).ok());
  net::Request once = post;
  once.url = server.base_url() + "/send";
  ASSERT_TRUE(client->perform(once).ok());
  ASSERT_TRUE(client->perform(get).ok());
  for (net::Request write : {put, del}) {
    write.url = server.base_url() + "/write";
    ASSERT_TRUE(client->perform(write).ok());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].connection, 1);
  EXPECT_NE(requests[1].connection, 1);
  EXPECT_EQ(requests[2].connection, 1);
  // The versioned writes go out on the kept connection, bodies whole.
  EXPECT_EQ(requests[3].connection, 1);
  EXPECT_EQ(requests[3].method, "PUT");
  EXPECT_EQ(requests[3].body, put.body);
  EXPECT_EQ(requests[4].connection, 1);
  EXPECT_EQ(requests[4].method, "DELETE");
  EXPECT_EQ(requests[4].body, del.body);
}

// A read is safe to send again: when its kept connection dies under it, the caller still gets
// the answer, from a new connection.
TEST(HttpClient, AReadWhoseKeptConnectionDiesIsAnswered) {
  for (const char* method : {"GET", "HEAD"}) {
    SCOPED_TRACE(method);
    fakes::HttpServer server;
    auto client = client_with_dying_connection(server, Reply::json(R"({"ok":true})"));
    net::Request read;
    read.method = method;
    read.url = server.base_url() + "/read";
    const net::Response resp = client->perform(read);
    EXPECT_TRUE(resp.ok()) << resp.error;
    EXPECT_EQ(resp.status, 200);
    if (read.method == "GET") {
      EXPECT_EQ(resp.body, R"({"ok":true})");
    }
  }
}
