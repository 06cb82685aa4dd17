// The home banners against the fake maker's backend: the session, the status table, which banner
// `marketing_open` picks, which links reach the opener, and the administration pair.
#include <gtest/gtest.h>

#include "fakes/fake_maker.hpp"
#include "fakes/opener.hpp"
#include "maker/marketing/marketing.hpp"
#include "net/http.hpp"

namespace {

using base::json;
using fakes::Reply;

// Fixture for the banner tests. It builds a real maker::Backend over a new HTTP client configured
// from the fake maker, plus a recording opener. The Marketing object keeps a raw pointer to
// `backend`. Because `fake` and `backend` are declared before `banners`, they are built earlier
// and destroyed later.
class Banners : public ::testing::Test {
 protected:
  // The backend initializer reads fake.config(), so `fake` must stay declared before `backend`:
  // members are initialized in declaration order, not in the order the list is written.
  Banners()
      : backend(maker::Backend::create(net::Client::create({}).value(), fake.config()).value()),
        opener(std::make_shared<fakes::RecordingOpener>()) {
    // Tests compare the Authorization header against this token, so it is the token the session
    // below hands out.
    token = fake.issue_token("u1");
    banners.backend = &backend;
    banners.opener = opener;
    // The loader reads `signed_in` on every call, so a test can sign out after construction. A
    // signed-in call yields user u1 with expiry 0 and an empty profile.
    banners.load_session = [this]() -> base::Result<std::optional<product_auth::Session>> {
      if (!signed_in) return std::optional<product_auth::Session>();
      return std::optional<product_auth::Session>(product_auth::Session{token, "u1", 0, json::object()});
    };
  }

  // Every test goes through the single entry point, run_action. An omitted payload is an empty
  // object.
  base::Result<json> run(std::string_view action, const json& payload = json::object()) {
    return marketing::run_action(banners, action, payload);
  }

  fakes::FakeMaker fake;
  maker::Backend backend;
  std::shared_ptr<fakes::RecordingOpener> opener;
  marketing::Marketing banners;
  std::string token;
  // Set to false to make load_session return no session instead of an error.
  bool signed_in = true;
};

// Signed out, marketing_banner alone succeeds, with a null banner. Every other action is refused
// with kSignInFirst before any request is sent. A loader that itself fails passes its message
// through unchanged.
TEST_F(Banners, WithoutASession) {
  signed_in = false;
  base::Result<json> banner = run("marketing_banner");
  ASSERT_TRUE(banner.ok());
  EXPECT_EQ(*banner, (json{{"banner", nullptr}}));
  // Includes an unknown name. When signed in, such a name reads like marketing_banner (see the
  // next test), but when signed out it is refused rather than answered with a null banner.
  for (const char* action : {"marketing_open", "marketing_admin_get", "marketing_admin_save", "marketing_other"}) {
    base::Result<json> r = run(action);
    ASSERT_FALSE(r.ok()) << action;
    EXPECT_EQ(r.error(), marketing::kSignInFirst);
  }
  // No request at all, not even the banner fetch.
  EXPECT_EQ(fake.requests().size(), 0u);

  // Replace the loader with one that fails, to show its error is returned as is.
  banners.load_session = []() -> base::Result<std::optional<product_auth::Session>> {
    return base::fail("数据库暂时不可用");
  };
  EXPECT_EQ(run("marketing_banner").error(), "数据库暂时不可用");
}

// The backend's JSON is relayed without reshaping, and each call sends GET /v1/home/banner
// carrying the session token as a bearer.
TEST_F(Banners, BannerAnswerPassesUnchangedWithTheBearer) {
  json answer{{"banners", {{{"id", "b1"}, {"title", "春季"}, {"href", "https://a.example/x"}}}}, {"intervalSeconds", 6}};
  fake.set_banners(answer);
  base::Result<json> r = run("marketing_banner");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, answer);
  // Any other "marketing_" name reads the same.
  EXPECT_EQ(*run("marketing_whatever"), answer);
  // Two requests, one per run, so the answer is not cached between calls.
  auto sent = fake.requests("GET /v1/home/banner");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + token);
}

// Every failure maps to the same message whichever action hit it: 409 gives conflict, 403 gives
// forbidden, any other error status including 401 and 404 gives kNotSaved, a non-JSON body gives
// kNotJson, and a cut connection gives kNoAnswer.
TEST_F(Banners, StatusTableForEveryAction) {
  struct Case {
    Reply reply;
    const char* error;
  } cases[] = {
      {Reply::json("{}", 409), marketing::kConflict},
      {Reply::json("{}", 403), marketing::kForbidden},
      {Reply::json("{}", 500), marketing::kNotSaved},
      {Reply::json("{}", 401), marketing::kNotSaved},
      {Reply::json("{}", 404), marketing::kNotSaved},
      {Reply::json("<html>"), marketing::kNotJson},
      {fakes::FakeMaker::cut_off(), marketing::kNoAnswer},
  };
  for (auto& c : cases) {
    for (const char* action : {"marketing_banner", "marketing_open", "marketing_admin_get", "marketing_admin_save"}) {
      // Save goes to PUT on the admin route and admin get goes to GET on it. Banner and open share
      // the public GET, since open fetches the banners before choosing.
      const bool admin = std::string_view(action).starts_with("marketing_admin");
      const std::string route = std::string(action) == "marketing_admin_save" ? "PUT /v1/admin/home-banner"
                                : admin                                       ? "GET /v1/admin/home-banner"
                                                                              : "GET /v1/home/banner";
      // Only the route this action uses is scripted, and it is cleared afterwards so the next
      // action meets the default answer.
      fake.script(route, c.reply);
      base::Result<json> r = run(action);
      ASSERT_FALSE(r.ok()) << action;
      EXPECT_EQ(r.error(), c.error) << action;
      fake.clear(route);
    }
  }
  // A failed fetch never reaches the opener, not even for marketing_open.
  EXPECT_TRUE(opener->opened().empty());
}

// marketing_open fetches the banners again and picks one. When a "banners" key is present, it
// takes precedence over a "banner" key, even when its list is empty. A string bannerId must match
// an id; otherwise the first entry is chosen. A single "banner" is used when no id is given or the
// id matches. Any other miss gives kWithdrawn. The link must then be an https URL without user
// info. The opened text is normalized: lowercase host, default port dropped, dot segments
// resolved.
TEST_F(Banners, WhichBannerOpenOpens) {
  const json list{{"banners",
                   {{{"id", "b1"}, {"href", "https://a.example/one"}},
                    {{"id", "b2"}, {"href", "https://b.example/two?x=1"}}}}};
  // The space and quotes make this href unparsable, so it is refused as kBadLink before any
  // normalization.
  const json single{{"banner", {{"id", "s1"}, {"href", "https://HOST.example:443/p/../q \"x\""}}}};
  struct Case {
    json answer;
    json payload;
    std::optional<std::string> opened;  // none: fails with `error`
    const char* error = nullptr;
  } cases[] = {
      {list, {{"bannerId", "b2"}}, "https://b.example/two?x=1"},
      {list, json::object(), "https://a.example/one"},
      {list, {{"bannerId", 2}}, "https://a.example/one"},  // not a text: the first
      {list, {{"bannerId", "b9"}}, std::nullopt, marketing::kWithdrawn},
      {single, json::object(), std::nullopt, marketing::kBadLink},  // a space: not a URL we read
      {{{"banner", {{"id", "s1"}, {"href", "https://HOST.example:443/p/../q"}}}}, {{"bannerId", "s1"}},
       "https://host.example/q"},
      {{{"banner", {{"id", "s1"}, {"href", "https://a.example/x"}}}}, {{"bannerId", "s2"}}, std::nullopt,
       marketing::kWithdrawn},
      {{{"banners", json::array()}, {"banner", {{"id", "s1"}, {"href", "https://a.example/x"}}}}, json::object(),
       std::nullopt, marketing::kWithdrawn},
      {{{"banner", nullptr}}, json::object(), std::nullopt, marketing::kWithdrawn},
      {json::array(), json::object(), std::nullopt, marketing::kWithdrawn},
      {{{"banner", {{"id", "s1"}}}}, json::object(), std::nullopt, marketing::kNoLink},
      {{{"banner", {{"id", "s1"}, {"href", ""}}}}, json::object(), std::nullopt, marketing::kNoLink},
      {{{"banner", {{"id", "s1"}, {"href", 5}}}}, json::object(), std::nullopt, marketing::kNoLink},
      {{{"banner", {{"href", "http://a.example/x"}}}}, json::object(), std::nullopt, marketing::kBadLink},
      {{{"banner", {{"href", "https://user@a.example/x"}}}}, json::object(), std::nullopt, marketing::kBadLink},
      {{{"banner", {{"href", "https://:pw@a.example/x"}}}}, json::object(), std::nullopt, marketing::kBadLink},
      {{{"banner", {{"href", "javascript:alert(1)"}}}}, json::object(), std::nullopt, marketing::kBadLink},
      {{{"banner", {{"href", "/relative"}}}}, json::object(), std::nullopt, marketing::kBadLink},
  };
  for (const auto& c : cases) {
    fake.set_banners(c.answer);
    // Compare against the count before the run, so each case checks only its own addition.
    const std::size_t before = opener->opened().size();
    base::Result<json> r = run("marketing_open", c.payload);
    if (c.opened) {
      ASSERT_TRUE(r.ok()) << c.answer.dump() << ": " << r.error();
      EXPECT_EQ(*r, (json{{"ok", true}}));
      ASSERT_EQ(opener->opened().size(), before + 1);
      EXPECT_EQ(opener->opened().back(), *c.opened);
    } else {
      ASSERT_FALSE(r.ok()) << c.answer.dump();
      EXPECT_EQ(r.error(), c.error) << c.answer.dump();
      EXPECT_EQ(opener->opened().size(), before) << "nothing opened after a refusal";
    }
  }
  // Fetched again every time.
  EXPECT_EQ(fake.requests("GET /v1/home/banner").size(), std::size(cases));
}

// A failing opener and a missing opener both end as kCannotOpen.
TEST_F(Banners, OpenerFailure) {
  fake.set_banners(json{{"banner", {{"href", "https://a.example/x"}}}});
  opener->fail(true);
  EXPECT_EQ(run("marketing_open").error(), marketing::kCannotOpen);
  // A null opener is handled as a failure, not dereferenced.
  banners.opener = nullptr;
  EXPECT_EQ(run("marketing_open").error(), marketing::kCannotOpen);
}

// The admin pair forwards in both directions. Get returns the stored config untouched. Save sends
// the payload verbatim as a JSON body and returns the backend's stored copy. The backend checks
// the version and the admin user, and its 409 and 403 surface as kConflict and kForbidden.
TEST_F(Banners, AdministrationForwardsPayloadAndAnswer) {
  fake.set_banner_admin("u1");
  fake.set_banner_config(json{{"banners", json::array()}, {"version", 4}});
  base::Result<json> got = run("marketing_admin_get");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, (json{{"banners", json::array()}, {"version", 4}}));

  json config{{"banners", {{{"id", "b1"}, {"tone", "mint"}}}}, {"intervalSeconds", 8}, {"version", 4}};
  base::Result<json> saved = run("marketing_admin_save", config);
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The fake bumps the version on each save: 4 becomes 5.
  json stored = config;
  stored["version"] = 5;
  EXPECT_EQ(*saved, stored);
  auto sent = fake.requests("PUT /v1/admin/home-banner");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::parse(sent[0].body), config);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");

  // Saved again from the stale copy: the backend's 409.
  EXPECT_EQ(run("marketing_admin_save", config).error(), marketing::kConflict);
  // Another user may not read or save it.
  fake.set_banner_admin("someone-else");
  EXPECT_EQ(run("marketing_admin_get").error(), marketing::kForbidden);
  EXPECT_EQ(run("marketing_admin_save", stored).error(), marketing::kForbidden);
}

}  // namespace
