// A signed-in request of a recorded action whose handler answers at once: the router's two
// session reads, the sign-in gate and the operation event queued for telemetry. Beside it, the
// same statements with the same event text on the raw SQLite C API, in the same run.
//   Router_RecordedAction   app::request("rule_save") with the handlers start-up installs
//   Raw_SameStatements      two session reads (table batch, session row, owner) and the
//                           outbox insert of an event built as text with a fresh UUID
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "app/config.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/codec.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"

namespace {

namespace fs = std::filesystem;
using base::json;

// Saved in the product session that the router reads; the raw benchmark stores an empty token
// instead.
const std::string kToken = "ls_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
// The raw benchmark's seed row writes this same expiry as a literal.
constexpr std::int64_t kExpires = 4'102'444'800'000;  // 2100

// The UUID suffix gives every call its own directory, so no two benchmarks share database files.
fs::path temp_dir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + base::uuid_v4());
  fs::create_directories(dir);
  return dir;
}

// The inner scope ends before `remove_all`, so the application and shell are destroyed and their
// files released before the directory goes.
void Router_RecordedAction(benchmark::State& st) {
  const fs::path dir = temp_dir("bench-router");
  {
    fakes::Shell shell(dir / "local.stallhand");
    base::Runtime runtime(1, 1);
    app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
    // The backup cycles that the signed-in requests nudge find a closed loopback port.
    application.maker.base_url = "http://127.0.0.1:9";
    // A failed setup reports the error and returns; the directory is left in place.
    if (!app::setup(application).ok()) {
      st.SkipWithError("setup failed");
      return;
    }
    (void)shell.build_window(app::main_window_spec());
    service::State& state = *application.states.service;
    // The session belongs to the same user that `switch_owner` makes the workspace owner below.
    product_auth::Session session{kToken, "seller-1", kExpires, json{{"displayName", "店主"}}};
    (void)product_auth::save_session(state, session);
    {
      // The inner block drops the store lock before the timing loop starts.
      auto guard = state.db->lock();
      (void)workspace::switch_owner(guard->conn(), "seller-1", {});
    }
    // The handler returns at once, so the loop times the router's own work and not the shop's.
    application.actions.add(service::kDispatcherRows,
                            [](const action::Call&) -> action::Outcome { return json{{"ok", true}}; });
    const json payload{{"accountId", "live-2200000001"}, {"name", "rule"}};
    const app::Caller caller{"main", std::string(app::kIndexUrl)};
    for (auto _ : st) {
      auto r = app::request(application, caller, "rule_save", payload);
      benchmark::DoNotOptimize(r);
    }
  }
  fs::remove_all(dir);
}

// Three prepared statements on one connection; each must be finalized before the connection is
// closed.
struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* session = nullptr;
  sqlite3_stmt* owner = nullptr;
  sqlite3_stmt* insert = nullptr;

  // Each call first runs the CREATE TABLE IF NOT EXISTS statements. These do nothing once the
  // tables exist, but they are still parsed and run every time. Then each select is stepped once
  // and reset so the next call starts fresh.
  void read_session() {
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS product_session(id INTEGER PRIMARY KEY CHECK(id=1),token TEXT NOT "
                 "NULL,user_id TEXT NOT NULL,expires_at INTEGER NOT NULL);CREATE TABLE IF NOT EXISTS "
                 "product_profile(user_id TEXT PRIMARY KEY,body TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_step(session);
    // Column 3 is the profile body. The query's COALESCE gives '{}' when no profile row matches.
    benchmark::DoNotOptimize(sqlite3_column_text(session, 3));
    sqlite3_reset(session);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS workspace_identity(id INTEGER PRIMARY KEY CHECK(id=1),owner TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_step(owner);
    benchmark::DoNotOptimize(sqlite3_column_text(owner, 0));
    sqlite3_reset(owner);
  }
};

void Raw_SameStatements(benchmark::State& st) {
  const fs::path dir = temp_dir("bench-raw");
  Raw raw;
  sqlite3_open((dir / "assistant.sqlite3").c_str(), &raw.db);
  // The seed rows are a session with an empty token for seller-1, that user's profile, and
  // seller-1 as workspace owner.
  sqlite3_exec(raw.db,
               "PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;"
               "CREATE TABLE product_session(id INTEGER PRIMARY KEY CHECK(id=1),token TEXT NOT NULL,user_id "
               "TEXT NOT NULL,expires_at INTEGER NOT NULL);CREATE TABLE product_profile(user_id TEXT PRIMARY "
               "KEY,body TEXT NOT NULL);CREATE TABLE workspace_identity(id INTEGER PRIMARY KEY CHECK(id=1),owner "
               "TEXT NOT NULL);INSERT INTO product_session VALUES(1,'','seller-1',4102444800000);"
               "INSERT INTO product_profile VALUES('seller-1','{\"displayName\":\"店主\"}');"
               "INSERT INTO workspace_identity VALUES(1,'seller-1')",
               nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(raw.db,
                     "SELECT token,user_id,expires_at,COALESCE((SELECT body FROM product_profile WHERE "
                     "user_id=product_session.user_id),'{}') FROM product_session WHERE id=1",
                     -1, &raw.session, nullptr);
  sqlite3_prepare_v2(raw.db, "SELECT owner FROM workspace_identity WHERE id=1", -1, &raw.owner, nullptr);
  // The table must exist before the INSERT below can be prepared.
  sqlite3_exec(raw.db,
               "CREATE TABLE IF NOT EXISTS operation_outbox(user_id TEXT NOT NULL,id TEXT NOT NULL,body TEXT "
               "NOT NULL,PRIMARY KEY(user_id,id))",
               nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(raw.db, "INSERT INTO operation_outbox VALUES(?1,?2,?3)", -1, &raw.insert, nullptr);
  // This counter rises once per iteration, and each id is a fresh UUID. Every body therefore
  // differs, and the (user_id,id) key never repeats.
  std::int64_t occurred = 1'700'000'000'000;
  for (auto _ : st) {
    raw.read_session();  // the gate
    raw.read_session();  // the session the action belongs to
    const std::string id = base::uuid_v4();
    const std::string body = R"({"accountId":"live-2200000001","action":"rule_save","appVersion":"0.1.2",)"
                             R"("durationMs":0,"id":")" + id + R"(","occurredAt":)" +
                             std::to_string(++occurred) + R"(,"outcome":"success","targetId":null})";
    // Runs again on every event, matching the per-event table check that it is timed against.
    sqlite3_exec(raw.db,
                 "CREATE TABLE IF NOT EXISTS operation_outbox(user_id TEXT NOT NULL,id TEXT NOT NULL,body "
                 "TEXT NOT NULL,PRIMARY KEY(user_id,id))",
                 nullptr, nullptr, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the text, because `id` and `body` are destroyed at the
    // end of each iteration.
    sqlite3_bind_text(raw.insert, 1, "seller-1", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw.insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(raw.insert, 3, body.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(raw.insert);
    sqlite3_reset(raw.insert);
  }
  // The statements are finalized first, because closing a connection that still has unfinalized
  // statements fails with SQLITE_BUSY.
  sqlite3_finalize(raw.session);
  sqlite3_finalize(raw.owner);
  sqlite3_finalize(raw.insert);
  sqlite3_close(raw.db);
  fs::remove_all(dir);
}

}  // namespace

BENCHMARK(Router_RecordedAction)->Unit(benchmark::kMicrosecond);
BENCHMARK(Raw_SameStatements)->Unit(benchmark::kMicrosecond);
