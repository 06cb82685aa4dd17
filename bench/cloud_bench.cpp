// The backup's sync pass over the demo-scale dataset copied under live shop ids (some 8,400
// records), each beside the raw SQLite C API doing the same work, in the same run.
//   Cloud_QuietPass       a pass with nothing to pull or send
//   Raw_ReadParseEncode   the same rows read, each body parsed and compact-encoded
//   Cloud_FirstUpload     the first full upload of the dataset to an empty backend
//   Raw_SamePutsAndSql    the same PUTs through the same client, with the pass's statements
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <tuple>
#include <string>

#include "base/clock.hpp"
#include "live_scale.hpp"
#include "base/codec.hpp"
#include "core/state.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/cloud/pass.hpp"
#include "maker/cloud/records.hpp"
#include "maker/cloud/tables.hpp"
#include "maker/product_auth/session.hpp"
#include "net/http.hpp"
#include "store/database.hpp"
#include "store/demo/scale.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"
#include "support/state.hpp"

namespace {

namespace fs = std::filesystem;
using base::json;

constexpr std::int64_t kNow = 1'750'000'000'000;

// A client database on disk holding the dataset under live ids, signed in as `user`.
struct Workspace {
  fs::path path;
  std::shared_ptr<fakes::MemorySecretStore> keyring = std::make_shared<fakes::MemorySecretStore>();
  std::shared_ptr<service::State> state;
  product_auth::Session session;

  Workspace(fakes::FakeMaker& fake, const std::string& user) {
    path = fs::temp_directory_path() / ("bench-cloud-" + base::uuid_v4() + ".sqlite3");
    state = support::make_state({.database = path.string(), .keyring = keyring});
    state->client = net::Client::create({}).value();
    session = {fake.issue_token(user), user, kNow + 86'400'000, json::object()};
    if (!product_auth::save_session(*state, session).ok()) std::abort();
    auto db = state->db->lock();
    if (!workspace::switch_owner(db->conn(), user, {}).ok()) std::abort();
    auto status = bench::put_live_scale(db->conn(), kNow);
    if (!status.ok()) std::abort();
  }
  ~Workspace() {
    state.reset();
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(path.string() + side, ec);
  }
  base::Result<cloud::PassResult> pass(fakes::FakeMaker& fake) {
    return cloud::sync_pass(fake.base_url(), *state, session);
  }
};

sqlite3* open_raw(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_busy_timeout(db, 5000);
  return db;
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) std::abort();
  return s;
}

void bind_key(sqlite3_stmt* s, const std::string& user, const std::string& kind, const std::string& account,
              const std::string& id) {
  sqlite3_bind_text(s, 1, user.data(), static_cast<int>(user.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 3, account.data(), static_cast<int>(account.size()), SQLITE_STATIC);
  sqlite3_bind_text(s, 4, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
}

void run_to_end(sqlite3_stmt* s) {
  while (sqlite3_step(s) == SQLITE_ROW) {
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
}

void Cloud_QuietPass(benchmark::State& st) {
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  fakes::FakeMaker fake;
  Workspace ws(fake, "bench-quiet");
  // The first pass uploads everything, the second pulls it back as agreed; then all is quiet.
  for (int i = 0; i < 2; ++i)
    if (!ws.pass(fake).ok()) st.SkipWithError("setup pass failed");
  std::int64_t records = 0;
  for (auto _ : st) {
    auto r = ws.pass(fake);
    if (!r.ok() || r->uploaded != 0 || r->downloaded != 0) st.SkipWithError("pass moved something");
  }
  {
    auto db = ws.state->db->lock();
    records = static_cast<std::int64_t>(cloud::collect_local_records(db->conn())->size());
  }
  st.counters["records"] = static_cast<double>(records);
}

void Raw_ReadParseEncode(benchmark::State& st) {
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  fakes::FakeMaker fake;
  Workspace ws(fake, "bench-raw");
  sqlite3* db = open_raw(ws.path);
  sqlite3_stmt* read = prepare(db, "SELECT body FROM records WHERE kind=?1 ORDER BY rowid");
  std::size_t bytes = 0;
  for (auto _ : st) {
    for (std::string_view kind : store::kSyncedKinds) {
      sqlite3_bind_text(read, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
      while (sqlite3_step(read) == SQLITE_ROW) {
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(read, 0));
        json body = json::parse(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(read, 0))));
        bytes += body.dump().size();
      }
      sqlite3_reset(read);
    }
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(read);
  sqlite3_close(db);
}

void Cloud_FirstUpload(benchmark::State& st) {
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  fakes::FakeMaker fake;
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    auto ws = std::make_unique<Workspace>(fake, "bench-upload-" + std::to_string(++round));
    st.ResumeTiming();
    auto r = ws->pass(fake);
    if (!r.ok()) st.SkipWithError(r.error().c_str());
    st.PauseTiming();
    st.counters["uploaded"] = static_cast<double>(r.ok() ? r->uploaded : 0);
    ws.reset();
    st.ResumeTiming();
  }
}

// The pass's wire and statements without the module: the identity and page requests, the
// gathering read, then per record the owner, conflict and state reads, the outbox row, the PUT,
// the owner read and the three statements of the saved state.
void Raw_SamePutsAndSql(benchmark::State& st) {
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  fakes::FakeMaker fake;
  int round = 0;
  for (auto _ : st) {
    st.PauseTiming();
    const std::string user = "bench-raw-upload-" + std::to_string(++round);
    auto ws = std::make_unique<Workspace>(fake, user);
    sqlite3* db = open_raw(ws->path);
    sqlite3_stmt* list = prepare(db, "SELECT body FROM records WHERE kind=?1 ORDER BY rowid");
    sqlite3_stmt* owner = prepare(db, "SELECT owner FROM workspace_identity WHERE id=1");
    sqlite3_stmt* conflict =
        prepare(db, "SELECT remote FROM user_sync_conflicts WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4");
    sqlite3_stmt* state =
        prepare(db, "SELECT version,payload FROM user_sync_state WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4");
    sqlite3_stmt* outbox = prepare(db,
                                   "INSERT INTO user_sync_outbox(user_id,kind,account,id,payload) VALUES(?1,?2,?3,?4,?5) "
                                   "ON CONFLICT(user_id,kind,account,id) DO UPDATE SET payload=excluded.payload");
    sqlite3_stmt* save = prepare(db,
                                 "INSERT INTO user_sync_state(user_id,kind,account,id,version,payload) "
                                 "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(user_id,kind,account,id) DO UPDATE SET "
                                 "version=excluded.version,payload=excluded.payload");
    sqlite3_stmt* drop_conflict =
        prepare(db, "DELETE FROM user_sync_conflicts WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4");
    sqlite3_stmt* drop_outbox = prepare(
        db, "DELETE FROM user_sync_outbox WHERE user_id=?1 AND kind=?2 AND account=?3 AND id=?4 AND payload=?5");
    const net::Client& client = *ws->state->client;
    const std::string bearer = "Bearer " + ws->session.token;
    auto send = [&](const char* method, const std::string& path, const std::string* body) {
      net::Request request;
      request.method = method;
      request.url = fake.base_url() + path;
      request.headers.emplace_back("Authorization", bearer);
      if (body) request.set_json(*body);
      net::Response response = client.perform(request);
      return json::parse(response.body);
    };
    st.ResumeTiming();

    (void)send("GET", "/v1/me", nullptr);
    (void)send("GET", "/v1/sync?after=0&limit=200", nullptr);
    std::map<std::tuple<std::string, std::string, std::string>, json> plan;
    for (std::string_view kind : store::kSyncedKinds) {
      sqlite3_bind_text(list, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
      while (sqlite3_step(list) == SQLITE_ROW) {
        json record = json::parse(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        json copy = cloud::filter_cloud_fields(kind, record);
        std::string account = kind == "accounts" ? record["id"] : record["accountId"];
        copy["accountId"] = account;
        plan[{std::string(kind), account, record["id"]}] = std::move(copy);
      }
      sqlite3_reset(list);
    }
    std::int64_t uploaded = 0;
    for (auto& [key, copy] : plan) {
      auto& [kind, account, id] = key;
      run_to_end(owner);
      bind_key(conflict, user, kind, account, id);
      run_to_end(conflict);
      bind_key(state, user, kind, account, id);
      run_to_end(state);
      const std::string payload = copy.dump();
      const std::string body = json{{"data", copy}, {"expectedVersion", 0}}.dump();
      bind_key(outbox, user, kind, account, id);
      sqlite3_bind_text(outbox, 5, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
      run_to_end(outbox);
      json answer = send("PUT", "/v1/accounts/" + account + "/" + kind + "/" + id, &body);
      run_to_end(owner);
      bind_key(save, user, kind, account, id);
      sqlite3_bind_int64(save, 5, answer["record"]["version"].get<std::int64_t>());
      sqlite3_bind_text(save, 6, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
      run_to_end(save);
      bind_key(drop_conflict, user, kind, account, id);
      run_to_end(drop_conflict);
      bind_key(drop_outbox, user, kind, account, id);
      sqlite3_bind_text(drop_outbox, 5, payload.data(), static_cast<int>(payload.size()), SQLITE_STATIC);
      run_to_end(drop_outbox);
      ++uploaded;
    }

    st.PauseTiming();
    st.counters["uploaded"] = static_cast<double>(uploaded);
    for (sqlite3_stmt* s : {list, owner, conflict, state, outbox, save, drop_conflict, drop_outbox}) sqlite3_finalize(s);
    sqlite3_close(db);
    ws.reset();
    st.ResumeTiming();
  }
}

BENCHMARK(Cloud_QuietPass)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Raw_ReadParseEncode)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Cloud_FirstUpload)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Raw_SamePutsAndSql)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
