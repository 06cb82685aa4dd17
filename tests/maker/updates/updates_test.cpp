// The update check against the fake maker's backend: versions, the platform's build, the body's
// byte limit, the request's own time limit, and opening the download page.
#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_maker.hpp"
#include "fakes/opener.hpp"
#include "maker/updates/updates.hpp"
#include "net/http.hpp"

namespace {

using base::json;
using fakes::Reply;

// A triple is exactly three dot-separated parts, each of decimal digits with at most one leading
// '+'. Leading zeros are allowed. Each part must fit in 64 bits: 2^64-1 parses, 2^64 does not.
// Prefixes, suffixes, whitespace, empty parts, '-' and a doubled '+' are rejected.
TEST(UpdateVersions, TriplesAndParts) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"0.1.10", true},       {"0.1.2", true},          {"+0.+2.+0", true},
      {"007.0.01", true},     {"1.0", false},           {"1.0.0.0", false},
      {"v0.2.0", false},      {"0.2.0-beta", false},    {"0.2.0 ", false},
      {" 0.2.0", false},      {"0..2", false},          {"0.2.", false},
      {"++0.2.0", false},     {"-0.2.0", false},        {"0.+.0", false},
      {"", false},            {"18446744073709551615.0.0", true},
      {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updates::parse_version_triple(c.text).has_value(), c.parses) << c.text;
  // "+007" gives 7; a lone "+" and exponent notation fail.
  EXPECT_EQ(updates::parse_version_part("+007"), 7u);
  EXPECT_EQ(updates::parse_version_part("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(updates::parse_version_part("+"));
  EXPECT_FALSE(updates::parse_version_part("1e3"));
  // Parts compare as numbers, so 0.1.2 is below 0.1.10 although the strings order the other way.
  EXPECT_LT(*updates::parse_version_triple("0.1.2"), *updates::parse_version_triple("0.1.10"));
}

// An update is offered only when the version parses, is above the configured 0.1.2, and platforms
// holds an object under config.update_platform.
TEST(UpdateInfo, WhenAnUpdateIsOffered) {
  maker::Config config;  // version 0.1.2
  // The smallest platforms map that counts: an empty object under this build's key.
  const json build = json{{config.update_platform, json::object()}};
  struct Case {
    json manifest;
    bool available;
  } cases[] = {
      {{{"version", "0.1.10"}, {"platforms", build}}, true},
      {{{"version", "+0.+2.+0"}, {"platforms", build}}, true},
      {{{"version", "0.1.2"}, {"platforms", build}}, false},
      {{{"version", "0.1.1"}, {"platforms", build}}, false},
      {{{"version", "1.0"}, {"platforms", build}}, false},
      {{{"version", "1.0.0.0"}, {"platforms", build}}, false},
      {{{"version", "v0.2.0"}, {"platforms", build}}, false},
      {{{"version", "18446744073709551616.0.0"}, {"platforms", build}}, false},
      {{{"version", "0.2.0"}}, false},                                                  // no platforms
      {{{"version", "0.2.0"}, {"platforms", json::object()}}, false},                   // no entry here
      {{{"version", "0.2.0"}, {"platforms", {{config.update_platform, "x"}}}}, false},  // a text under it
      {{{"version", "0.2.0"}, {"platforms", {{config.update_platform, nullptr}}}}, false},
      // A Mac package is no update for this build.
      {{{"version", "0.2.0"}, {"platforms", {{"mac-universal", json::object()}}}}, false},
      {{{"version", 3}, {"platforms", build}}, false},
  };
  for (const auto& c : cases) {
    json info = updates::update_info(c.manifest, config);
    EXPECT_EQ(info["available"], c.available) << c.manifest.dump();
    // currentVersion is reported whatever the manifest holds.
    EXPECT_EQ(info["currentVersion"], "0.1.2");
  }
  json numeric = updates::update_info(json{{"version", 3}}, config);
  // A non-string version is reported as "".
  EXPECT_EQ(numeric["version"], "");
  json array = updates::update_info(json::array({1, 2}), config);
  // A manifest that is not an object still gets the full four-key answer, with empty texts and no
  // update.
  EXPECT_EQ(array, (json{{"available", false}, {"currentVersion", "0.1.2"}, {"notes", ""}, {"version", ""}}));
}

class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() : client(net::Client::create({}).value()) {}

  base::Result<json> check(std::int64_t timeout_ms = updates::kCheckTimeoutMs) {
    // The default limit is kCheckTimeoutMs; the failure tests pass a shorter one.
    return updates::check_for_update(*client, fake.config(), timeout_ms);
  }
  // A manifest padded with spaces to exactly `size` bytes.
  static std::string manifest_of_size(std::size_t size) {
    std::string body = R"({"version":"0.1.10","platforms":{"linux-x86_64":{}}})";
    // Trailing spaces after the JSON keep it valid, so only the byte count changes. Every size
    // used is larger than the base text.
    body.resize(size, ' ');
    return body;
  }

  fakes::FakeMaker fake;
  std::shared_ptr<net::Client> client;
};

TEST_F(UpdateCheck, AsksWithoutAuthorizationAndAnswersTheInfo) {
  std::string notes;
  for (int i = 0; i < 9000; ++i) notes += "新";
  fake.set_manifest(json{{"version", "0.1.10"}, {"platforms", {{"linux-x86_64", {{"url", "x"}}}}}, {"notes", notes}});
  base::Result<json> info = check();
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ((*info)["available"], true);
  EXPECT_EQ((*info)["version"], "0.1.10");
  const std::string cut = (*info)["notes"];
  // The notes are cut by characters, so the cut falls on a character boundary.
  EXPECT_EQ(cut.size(), 8000u * 3);  // 8000 characters of three bytes each
  auto sent = fake.requests("GET /downloads/latest.json");
  ASSERT_EQ(sent.size(), 1u);
  // The update check sends no Authorization header.
  EXPECT_FALSE(sent[0].header("Authorization"));
}

// The limit is 65'536 bytes inclusive. It applies both when the reply declares its length and when
// it is unsized; a 1'000'000-byte unsized body is refused too.
TEST_F(UpdateCheck, BodyLimitWithAndWithoutLength) {
  struct Case {
    Reply reply;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {Reply::json(manifest_of_size(65'536)), nullptr},
      {Reply::json(manifest_of_size(65'537)), updates::kTooLarge},
      {fakes::FakeMaker::unsized(manifest_of_size(65'536)), nullptr},
      {fakes::FakeMaker::unsized(manifest_of_size(65'537)), updates::kTooLarge},
      {fakes::FakeMaker::unsized(manifest_of_size(1'000'000)), updates::kTooLarge},
  };
  for (auto& c : cases) {
    fake.set_manifest_reply(c.reply);
    base::Result<json> info = check();
    if (c.error == nullptr) {
      ASSERT_TRUE(info.ok()) << info.error();
      EXPECT_EQ((*info)["available"], true);
    } else {
      ASSERT_FALSE(info.ok());
      EXPECT_EQ(info.error(), c.error);
    }
  }
}

TEST_F(UpdateCheck, FailuresHaveTheirOwnTexts) {
  Reply stall = Reply::json("{}");
  // The stall lasts 1500 ms, well past the 300 ms limit passed below.
  stall.stall = std::chrono::milliseconds(1500);
  struct Case {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::json("{}", 500), updates::kUnavailable},
      {Reply::json("{}", 304), updates::kUnavailable},
      {Reply::json("not json"), updates::kNotJson},
      {Reply::json(""), updates::kNotJson},
      {fakes::FakeMaker::cut_off(), updates::kReadFailed},
      {stall, updates::kNoAnswer},  // past the request's own limit (shortened here)
  };
  for (auto& c : cases) {
    fake.set_manifest_reply(c.reply);
    const auto started = std::chrono::steady_clock::now();
    base::Result<json> info = check(300);
    ASSERT_FALSE(info.ok());
    EXPECT_EQ(info.error(), c.error);
    // Each failure returns within 1200 ms, so the stall is cut off by the request's limit rather
    // than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  }

  // Through run_action, a base that cannot be connected to gives kNoAnswer, with a 300 ms limit.
  updates::Updates offline{client, maker::Config{.base_url = "http://127.0.0.1:9"}, nullptr, 300};
  action::Outcome outcome = updates::run_action(offline, "app_update_check");
  ASSERT_FALSE(outcome.result.ok());
  EXPECT_EQ(outcome.result.error(), updates::kNoAnswer);
}

TEST(UpdateOpen, OpensTheDownloadPage) {
  auto opener = std::make_shared<fakes::RecordingOpener>();
  updates::Updates u{nullptr, maker::Config{.base_url = "https://maker.example"}, opener};
  action::Outcome outcome = updates::run_action(u, "app_update_open");
  ASSERT_TRUE(outcome.result.ok());
  EXPECT_EQ(*outcome.result, (json{{"ok", true}}));
  // The download page is the base URL followed by "/downloads".
  EXPECT_EQ(opener->opened(), std::vector<std::string>{"https://maker.example/downloads"});

  opener->fail(true);
  outcome = updates::run_action(u, "app_update_open");
  ASSERT_FALSE(outcome.result.ok());
  // When the opener fails, the action reports kCannotOpen.
  EXPECT_EQ(outcome.result.error(), updates::kCannotOpen);

  // A plain-http base (the tests' loopback backend) never reaches the browser.
  opener->fail(false);
  updates::Updates plain{nullptr, maker::Config{.base_url = "http://127.0.0.1:8080"}, opener};
  outcome = updates::run_action(plain, "app_update_open");
  EXPECT_EQ(outcome.result.error(), updates::kCannotOpen);
  // The count stays at two, the successful open and the failed attempt, so the http base was never
  // passed to the opener.
  EXPECT_EQ(opener->opened().size(), 2u);
}

}  // namespace
