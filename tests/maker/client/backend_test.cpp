// The maker's backend settings and the one request helper every feature goes through.
#include <gtest/gtest.h>

#include "fakes/fake_maker.hpp"
#include "maker/client/backend.hpp"
#include "net/http.hpp"

namespace {

using base::json;
using fakes::Reply;
using maker::Outcome;

// One client is created on first use and shared by every test in this file.
std::shared_ptr<net::Client> client() {
  static auto c = net::Client::create({}).value();
  return c;
}

TEST(MakerConfig, BaseUrlMustBeAnHttpsOriginOrLoopbackHttp) {
  struct Case {
    const char* url;
    // Accepted cases show the host lowercased, the port dropped and IPv6 kept in brackets; http
    // passes only for 127.x, localhost and [::1].
    const char* host;  // nullptr: refused
  } cases[] = {
      {"https://api.stallhand.app", "api.stallhand.app"},
      {"https://API.example.com:8443", "api.example.com"},
      {"http://127.0.0.1:39211", "127.0.0.1"},
      {"http://127.8.9.10", "127.8.9.10"},
      {"http://localhost:80", "localhost"},
      {"http://[::1]:8080", "[::1]"},
      {"http://api.stallhand.app", nullptr},  // clear text off the machine
      {"http://128.0.0.1", nullptr},
      {"http://127.0.0.1.example.com", nullptr},
      {"https://api.stallhand.app/", nullptr},  // a path (even "/") would double up
      {"https://api.stallhand.app/v1", nullptr},
      {"https://api.stallhand.app?x=1", nullptr},
      {"https://api.stallhand.app#top", nullptr},
      {"https://user@api.stallhand.app", nullptr},
      {"ftp://api.stallhand.app", nullptr},
      {"api.stallhand.app", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto host = maker::backend_host(c.url);
    if (c.host) {
      ASSERT_TRUE(host.ok()) << c.url;
      EXPECT_EQ(*host, c.host) << c.url;
    } else {
      // Every refusal, whatever its cause, carries the same error constant.
      ASSERT_FALSE(host.ok()) << c.url;
      EXPECT_EQ(host.error(), maker::kInvalidBaseUrl);
    }
  }
  // The default Config is accepted, and create applies the same base-URL check as backend_host.
  EXPECT_TRUE(maker::Backend::create(client(), maker::Config{}).ok());
  maker::Config bad;
  bad.base_url = "http://api.stallhand.app";
  EXPECT_FALSE(maker::Backend::create(client(), bad).ok());
}

class Requests : public ::testing::Test {
 protected:
  // Each test gets a fresh fake and a backend pointed at it.
  Requests() : backend(maker::Backend::create(client(), fake.config()).value()) {}
  fakes::FakeMaker fake;
  maker::Backend backend;
};

TEST_F(Requests, BodyIsCompactJsonInByteOrderWithTheBearerHeader) {
  fake.script("PUT /v1/thing", Reply::json(R"({"ok":true})"));
  const std::string token = "ls_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
  maker::Answer a = backend.send({.method = "PUT",
                                  .path = "/v1/thing",
                                  .body = json{{"b", 1}, {"a", json{{"z", nullptr}, {"y", "栗"}}}},
                                  .bearer = token});
  EXPECT_EQ(a.outcome, Outcome::success);
  EXPECT_EQ(a.body, json({{"ok", true}}));
  auto sent = fake.requests("PUT /v1/thing");
  ASSERT_EQ(sent.size(), 1u);
  // The body is compact with keys in byte order ("a" before "b", "y" before "z"), and the
  // non-ASCII value is sent as raw UTF-8.
  EXPECT_EQ(sent[0].body, R"({"a":{"y":"栗","z":null},"b":1})");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);

  // Without a token there is no header; without a body, an empty one.
  (void)backend.send({.method = "POST", .path = "/v1/thing"});
  sent = fake.requests("POST /v1/thing");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_EQ(sent[0].body, "");
}

TEST_F(Requests, OutcomesAreToldApart) {
  // A cut-off reply drops the connection, so no status is ever received and the expected status is
  // 0.
  Reply drop = fakes::FakeMaker::cut_off();
  struct Case {
    const char* what;
    Reply reply;
    Outcome outcome;
    long status;
  } cases[] = {
      {"2xx JSON", Reply::json(R"({"user":{}})", 201), Outcome::success, 201},
      {"2xx text", Reply::text("<html>"), Outcome::not_json, 200},
      {"2xx empty", Reply::json("", 204), Outcome::not_json, 204},
      {"401", Reply::json(R"({"user":{}})", 401), Outcome::unauthorized, 401},
      {"403", Reply::json("{}", 403), Outcome::other_status, 403},
      {"500", Reply::json("{}", 500), Outcome::other_status, 500},
      {"302", Reply::text("", 302), Outcome::other_status, 302},
      {"dropped", drop, Outcome::no_answer, 0},
  };
  for (const auto& c : cases) {
    // script_once queues a single reply, so each case's reply is used by exactly its own request.
    fake.script_once("GET /v1/me", c.reply);
    maker::Answer a = backend.send({.method = "GET", .path = "/v1/me"});
    EXPECT_EQ(a.outcome, c.outcome) << c.what;
    EXPECT_EQ(a.status, c.status) << c.what;
    // Only success carries a body; the 401 case sends JSON, yet the answer's body stays null.
    if (c.outcome != Outcome::success) {
      EXPECT_TRUE(a.body.is_null()) << c.what;
    }
  }
}

TEST_F(Requests, UniqueKeyAnswersRefuseARepeatedKey) {
  // The reply repeats the key "id": the default parse accepts it, while unique_keys turns it into
  // not_json.
  fake.script("POST /v1/auth/start", Reply::json(R"({"id":"a","id":"b"})"));
  EXPECT_EQ(backend.send({.method = "POST", .path = "/v1/auth/start"}).outcome, Outcome::success);
  EXPECT_EQ(backend.send({.method = "POST", .path = "/v1/auth/start", .unique_keys = true}).outcome,
            Outcome::not_json);
}

TEST_F(Requests, AStalledPeerEndsAtTheRequestsOwnLimit) {
  Reply stall = Reply::json("{}");
  // The fake waits 3000 ms but the request allows 200 ms, so no_answer must come from the
  // request's own limit.
  stall.stall = std::chrono::milliseconds(3000);
  fake.script_once("GET /v1/me", stall);
  maker::Answer a = backend.send({.method = "GET", .path = "/v1/me", .timeout_ms = 200});
  EXPECT_EQ(a.outcome, Outcome::no_answer);
}

}  // namespace
