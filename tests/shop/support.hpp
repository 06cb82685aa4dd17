/*
 * Builds each test a service state from scratch: a fresh in-memory database, a vault whose key is
 * made up front in a fake keyring, and one HTTP client shared by all tests, with the executor
 * config aimed at the fake gateway. Every store helper goes through with_conn, which holds the
 * database lock for the length of one callback and returns that callback's result. Actions run
 * either through the executor and wait for its answer (live) or straight against the store
 * (local). TearDown fails the test if the fake gateway recorded any problem, and Gate lets a fake
 * handler block until the test releases it.
 */
#pragma once
// A shop-service fixture: an in-memory store whose jars are sealed through an in-memory keyring,
// a fixed clock, and a loopback fake gateway the executor is pointed at.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/state.hpp"
#include "base/json_written.hpp"
#include "base/clock.hpp"
#include "build_paths.hpp"
#include "fakes/fake_gateway.hpp"
#include "fakes/secret_store.hpp"
#include "market/accounts.hpp"
#include "net/http.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/executor/executor.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace shoptest {

using base::json;

// The clock's fixed reading, in milliseconds, as the profile tests' one-day offset of 86,400,000
// shows; sync timestamps written during a test equal it.
inline constexpr std::int64_t kNow = 1'700'000'000'000;
// add_live drops the first five characters, so this id gives the jar the user number 2200123.
inline constexpr const char* kLive = "live-2200123";
inline constexpr const char* kDemo = "demo-shop";

// A table of cases shared with the web interface's tests.
inline json read_contract(const std::string& name) {
  // Rooted at the source tree, so the file is found whatever the working directory is.
  std::ifstream in(std::string(STALLHAND_SOURCE_DIR) + "/tests/contracts/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// The token cookie defaults to "tok_1"; stored_token reads the same cookie back, so tests can
// watch it being replaced.
inline mtop::CookieJar jar_of(const std::string& unb, const std::string& tk = "tok_1") {
  return {{"_m_h5_tk", tk}, {"cookie2", "c2"}, {"unb", unb}};
}

// Made once, on first use, and handed to every fixture, so all tests share one client.
inline std::shared_ptr<net::Client> shared_client() {
  static auto c = net::Client::create(net::set_desktop_user_agent({})).value();
  return c;
}

// Holds gateway answers back until opened: a call stalled on the network.
class Gate {
 public:
  // The predicate covers both an open() that came before this wait and spurious wake-ups.
  void wait() {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return open_; });
  }
  // The flag is set under the lock and waiters are woken after it is released, so a waiter cannot
  // check the flag between the two steps.
  void open() {
    {
      std::lock_guard l(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class ShopTest : public ::testing::Test {
 protected:
  // clock_ is declared before scoped_, so it is built first and scoped_ installs an already valid
  // clock for the fixture's lifetime.
  ShopTest() : clock_(kNow), scoped_(clock_) {
    state = std::make_shared<service::State>();
    // A fresh ":memory:" database per fixture, so no records carry over between tests.
    state->db = std::make_shared<store::Database>(store::open_database(":memory:").value());
    keyring = std::make_shared<fakes::MemorySecretStore>();
    auto vault = std::make_shared<store::KeyringVault>(keyring);
    // The key is made before any jar is written: the keyring is never asked under the store lock.
    EXPECT_TRUE(vault->load_key(true).ok());
    state->vault = vault;
    state->client = shared_client();
    // Executor calls go to the loopback fake, and its origin and app key are the ones the fake
    // expects.
    config.gateway.gateway_url = gateway.base_url();
    config.gateway.web_origin = fakes::FakeGateway::kOrigin;
    config.gateway.app_key = fakes::FakeGateway::kAppKey;
  }

  void TearDown() override {
    // The fake gateway's own checks are reported here, once the test body has finished.
    EXPECT_TRUE(gateway.problems().empty()) << ::testing::PrintToString(gateway.problems());
  }

  // Callers' lambdas return a value (0 for plain statements) because that value is what with_conn
  // returns.
  template <class F>
  auto with_conn(F&& f) {
    auto guard = state->db->lock();
    EXPECT_TRUE(guard.ok());
    return f(guard->conn());
  }
  void exec(const std::string& sql) {
    with_conn([&](store::Connection& c) {
      auto s = c.exec(sql);
      EXPECT_TRUE(s.ok()) << sql << ": " << s.error();
      return 0;
    });
  }
  // A write that fails from now on: a temporary trigger raising on inserts into `table`.
  void fail_inserts(const std::string& table) {
    // RAISE(ABORT) fails the insert with the text 'disk refused', which tests then see as the
    // action's error; the trigger is TEMP, so it lives only on this in-memory connection.
    exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  }

  void put(std::string_view kind, const json& record) {
    with_conn([&](store::Connection& c) {
      // The record must carry string "accountId" and "id" fields; they become its store key.
      auto s = store::put_record(c, kind, record["accountId"].get<std::string>(), record["id"].get<std::string>(), record);
      EXPECT_TRUE(s.ok()) << s.error();
      return 0;
    });
  }
  std::optional<json> find(std::string_view kind, const std::string& account, const std::string& id) {
    // Gives nullopt when no record has that kind, account and id.
    return with_conn([&](store::Connection& c) { return store::find_record(c, kind, account, id).value(); });
  }
  std::vector<json> all(std::string_view kind) {
    return with_conn([&](store::Connection& c) { return store::list_records(c, kind).value(); });
  }
  json audit() {
    // Tests read element 0 as the latest audit row.
    return with_conn([&](store::Connection& c) { return store::newest_audit(c).value(); });
  }

  // A live shop with a stored jar, and a demo shop.
  void add_live(const std::string& id = kLive, json extra = json::object()) {
    json account = {{"id", id}, {"accountId", id}, {"mode", "live"}, {"name", "相机店"}, {"status", "online"}};
    account.update(extra);
    put(store::kind::kAccounts, account);
    with_conn([&](store::Connection& c) {
      // With kLive this stores the jar for user number "2200123"; an id shorter than five
      // characters would make substr throw.
      auto s = store::save_credentials(c, state->vault.get(), id, jar_of(id.substr(5)));
      EXPECT_TRUE(s.ok()) << s.error();
      return 0;
    });
  }
  void add_demo(const std::string& id = kDemo) {
    put(store::kind::kAccounts, {{"id", id}, {"accountId", id}, {"mode", "demo"}, {"name", "演示店"}, {"status", "demo"}});
  }
  void add_session(const std::string& account, const std::string& id, json extra = json::object()) {
    // Defaults of buyer "b-<id>", 3 unread and last text "hi", all of which extra can override.
    json s = {{"id", id}, {"accountId", account}, {"buyerId", "b-" + id}, {"unread", 3}, {"lastText", "hi"}};
    s.update(extra);
    put(store::kind::kSessions, s);
  }
  std::string stored_token(const std::string& account) {
    auto jar = service::load_cookies(*state, account);
    EXPECT_TRUE(jar.ok()) << (jar.ok() ? "" : jar.error());
    // On failure the test is already marked failed and an empty token is returned.
    return jar.ok() ? (*jar)["_m_h5_tk"] : "";
  }

  base::Result<json> live(std::string_view action, const json& payload) {
    return service::run_service_action_blocking(*state, action, payload, config);
  }
  // The answer read back where it was written as text (the snapshot).
  base::Result<json> local(std::string_view action, const json& payload) {
    base::Result<json> answer = service::run_local_action(*state, action, payload);
    if (!answer.ok()) return answer;
    return base::settled(std::move(*answer));
  }

  // The JSON text on success, the error text otherwise, so one string comparison checks either
  // outcome.
  static std::string text_of(const base::Result<json>& r) { return r.ok() ? r->dump() : r.error(); }

  base::FixedClock clock_;
  base::ScopedClock scoped_;
  fakes::FakeGateway gateway;
  std::shared_ptr<service::State> state;
  std::shared_ptr<fakes::MemorySecretStore> keyring;
  service::ExecutorConfig config;
};

}  // namespace shoptest
