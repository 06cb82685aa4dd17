#pragma once
// One signed-in client of the fake maker's backend for the backup tests: its own database and
// keyring, a product session the fake knows, and short ways to write and read its records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "core/state.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/client/backend.hpp"
#include "maker/cloud/backup.hpp"
#include "maker/cloud/pass.hpp"
#include "maker/telemetry/operations.hpp"
#include "maker/cloud/tables.hpp"
#include "maker/product_auth/session.hpp"
#include "net/http.hpp"
#include "store/database.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"
#include "support/state.hpp"

namespace cloudtest {

using base::json;

inline constexpr std::int64_t kNow = 1'750'000'000'000;

class Client {
 public:
  Client(fakes::FakeMaker& fake, std::string user, std::string database = ":memory:")
      : fake_(fake), user_(std::move(user)) {
    state = support::make_state({.database = std::move(database), .keyring = keyring});
    state->client = net::Client::create({}).value();
    backend = std::make_shared<maker::Backend>(maker::Backend::create(state->client, fake.config()).value());
    sign_in();
  }

  void sign_in() {
    session = product_auth::Session{fake_.issue_token(user_), user_, kNow + 86'400'000, json::object()};
    ASSERT_TRUE(product_auth::save_session(*state, session).ok());
    auto db = state->db->lock();
    ASSERT_TRUE(workspace::switch_owner(db->conn(), user_, {}).ok());
  }

  const std::string& user() const { return user_; }

  // A live shop and records of it.
  void put(std::string_view kind, const json& record) {
    auto db = state->db->lock();
    const std::string account = kind == "accounts" ? record["id"] : record["accountId"];
    ASSERT_TRUE(store::put_record(db->conn(), kind, account, record["id"].get<std::string>(), record).ok());
  }
  void remove(std::string_view kind, const std::string& account, const std::string& id) {
    auto db = state->db->lock();
    ASSERT_TRUE(store::delete_record(db->conn(), kind, account, id).ok());
  }
  std::optional<json> get(std::string_view kind, const std::string& account, const std::string& id) {
    auto db = state->db->lock();
    return store::find_record(db->conn(), kind, account, id).value();
  }
  void live_shop(const std::string& id, const json& extra = json::object()) {
    json shop{{"id", id}, {"name", "店 " + id}, {"mode", "live"}, {"status", "online"}};
    shop.update(extra);
    put("accounts", shop);
  }

  base::Result<cloud::PassResult> pass() { return cloud::sync_pass(fake_.base_url(), *state, session); }
  // A pass that must succeed; its result.
  cloud::PassResult ok_pass() {
    auto r = pass();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : cloud::PassResult{};
  }

  // Reads of the sync tables.
  std::optional<cloud::SyncState> state_of(const cloud::RecordKey& key) {
    auto db = state->db->lock();
    return cloud::read_sync_state(db->conn(), user_, key).value();
  }
  std::optional<std::string> outbox_of(const cloud::RecordKey& key) {
    auto db = state->db->lock();
    return cloud::read_outbox_payload(db->conn(), user_, key).value();
  }
  std::optional<std::string> conflict_of(const cloud::RecordKey& key) {
    auto db = state->db->lock();
    return cloud::read_conflict_remote(db->conn(), user_, key).value();
  }
  std::int64_t conflicts() {
    auto db = state->db->lock();
    return cloud::count_conflicts(db->conn(), user_).value();
  }
  std::optional<std::int64_t> cursor() {
    auto db = state->db->lock();
    return cloud::read_cursor(db->conn(), user_).value();
  }

  std::shared_ptr<fakes::MemorySecretStore> keyring = std::make_shared<fakes::MemorySecretStore>();
  std::shared_ptr<service::State> state;
  std::shared_ptr<maker::Backend> backend;
  product_auth::Session session;

 private:
  fakes::FakeMaker& fake_;
  std::string user_;
};

// Runs `fire` once, on the thread that runs it, just before the client's connection first runs a
// statement whose text contains `marker` (empty: any statement); that thread holds the store
// lock then. A way to have another process act at a given step of the program, as a real one
// may. Taken off when it goes.
class StatementHook {
 public:
  StatementHook(Client& client, std::string marker, std::function<void()> fire)
      : marker_(std::move(marker)), fire_(std::move(fire)) {
    auto db = client.state->db->lock();
    handle_ = db->conn().handle();
    sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementHook::seen, this);
  }
  ~StatementHook() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
  StatementHook(const StatementHook&) = delete;
  StatementHook& operator=(const StatementHook&) = delete;

 private:
  static int seen(unsigned, void* context, void*, void* sql) {
    auto* self = static_cast<StatementHook*>(context);
    const std::string_view text = sql ? static_cast<const char*>(sql) : "";
    if (text.find(self->marker_) != std::string_view::npos && !self->fired_.exchange(true)) self->fire_();
    return 0;
  }
  sqlite3* handle_ = nullptr;
  std::string marker_;
  std::function<void()> fire_;
  std::atomic<bool> fired_{false};
};

// A test with the fake backend at a fixed time and one signed-in client of it, `a` ("u1").
class OneClientTest : public ::testing::Test {
 protected:
  base::FixedClock clock{kNow};
  base::ScopedClock scoped{clock};
  fakes::FakeMaker fake;
  Client a{fake, "u1"};
};

// A cloud record as the backend sends it.
inline json cloud_record(std::string_view kind, std::string_view account, std::string_view id, json version,
                         json data, bool deleted = false) {
  json r{{"kind", kind}, {"accountId", account}, {"id", id}, {"version", std::move(version)}, {"deleted", deleted}};
  if (!data.is_null()) r["data"] = std::move(data);
  return r;
}

}  // namespace cloudtest
