// The shop service at demo scale.
// - `snapshot` of the demo-scale workspace plus 20,000 messages, from the action to the reply
//   text the page receives, beside the raw SQLite C API reading the same rows in order into one
//   text.
// - `rule_run` with N and 2N rules, and with twice the conversations and messages, beside a raw
//   read of the three kinds it reads.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "store/database.hpp"
#include "store/demo/seed.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace {

using base::json;

// A fixed time in milliseconds: the snapshot workspace is seeded under a FixedClock at it, and
// message times are offsets from it (kNow - i, kNow + m).
constexpr std::int64_t kNow = 1772380799999;
constexpr const char* kShop = "demo-bench";

// Each call opens its own in-memory database, so the rule benchmarks never share rows with the
// snapshot workspace or with each other.
std::shared_ptr<service::State> new_state() {
  auto state = std::make_shared<service::State>();
  state->db = std::make_shared<store::Database>(store::open_database(":memory:").value());
  return state;
}

// Stores a record under its own accountId and id members, which must both be strings; any failed
// write aborts, since timing a half-built store would mislead.
void put(store::Connection& conn, std::string_view kind, const json& record) {
  if (!store::put_record(conn, kind, record["accountId"].get<std::string>(), record["id"].get<std::string>(), record)
           .ok())
    std::abort();
}

// The demo workspace with its scale dataset, 20,000 more messages and 150 audit rows.
std::shared_ptr<service::State> snapshot_workspace() {
  // Built once per process by this static initialiser, so every snapshot benchmark reads the same
  // workspace and the seeding is never timed.
  static std::shared_ptr<service::State> state = [] {
    base::FixedClock clock(kNow);
    base::ScopedClock scoped(clock);
    auto s = new_state();
    auto db = s->db->lock().value();
    if (!store::seed_demo_workspace(db.conn()).ok()) std::abort();
    // One explicit transaction around the 20,000 messages and 150 audit rows, so they commit once
    // instead of once per statement.
    if (!db.conn().exec("BEGIN").ok()) std::abort();
    // Message i goes to session "s-(i mod 400)", giving 400 sessions of 50 messages; every third
    // one (i = 0, 3, 6, ...) is marked mine, and times fall 1 ms per message from kNow.
    for (int i = 0; i < 20000; ++i) {
      put(db.conn(), store::kind::kMessages,
          {{"id", "bm-" + std::to_string(i)}, {"accountId", "demo-bench"}, {"sessionId", "s-" + std::to_string(i % 400)},
           {"text", "您好，请问这台相机周末还能租吗？押金怎么算" + std::to_string(i)}, {"mine", i % 3 == 0},
           {"time", kNow - i}, {"source", "im"}});
    }
    // 150 audit rows is more than the 100 the raw read takes, so its LIMIT truncates.
    for (int i = 0; i < 150; ++i) {
      if (!store::append_audit(db.conn(), kShop, "演示同步", "success", "演示数据已读取；未连接闲鱼").ok()) std::abort();
    }
    if (!db.conn().exec("COMMIT").ok()) std::abort();
    return s;
  }();
  return state;
}

// Times the local snapshot action plus serialising its result; the bytes counter keeps the last
// text's size for comparison with the raw read.
void BM_SnapshotAction(benchmark::State& st) {
  auto state = snapshot_workspace();
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto snap = service::run_local_action(*state, "snapshot", json::object());
    auto text = base::dump(*snap);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotAction)->Unit(benchmark::kMillisecond);

// The action alone, without writing the reply text.
void BM_SnapshotActionOnly(benchmark::State& st) {
  auto state = snapshot_workspace();
  for (auto _ : st) {
    auto snap = service::run_local_action(*state, "snapshot", json::object());
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_SnapshotActionOnly)->Unit(benchmark::kMillisecond);

// The same rows in the same order with the C API: bodies appended as they are stored.
void BM_SnapshotRawSqlite(benchmark::State& st) {
  auto state = snapshot_workspace();
  auto db = state->db->lock().value();
  sqlite3* handle = db.conn().handle();
  std::size_t bytes = 0;
  for (auto _ : st) {
    // Output is built by hand as "kind":[body,...] for each kind, with stored bodies spliced in
    // unparsed, then the audit rows under "logs".
    std::string out = "{";
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "SELECT body FROM records WHERE kind=?1 ORDER BY rowid", -1, &stmt, nullptr);
    for (std::string_view kind : store::kSnapshotKinds) {
      // SQLITE_STATIC makes SQLite read the bound text from the kind's own storage instead of
      // copying it.
      sqlite3_bind_text(stmt, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
      out += '"';
      out += kind;
      out += "\":[";
      bool first = true;
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (!first) out += ',';
        first = false;
        out.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
      }
      out += "],";
      // Reset before the next bind: SQLite refuses to bind to a statement that has been stepped
      // and not reset.
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(handle, "SELECT id,account,action,status,detail,time FROM audit ORDER BY id DESC LIMIT 100", -1,
                       &stmt, nullptr);
    out += "\"logs\":[";
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      // sqlite3_column_text turns the integer id and time columns into text, and
      // sqlite3_column_bytes is called after it so the length is that text's.
      for (int c = 0; c < 6; ++c) {
        out.append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        out += ',';
      }
    }
    out += "]}";
    sqlite3_finalize(stmt);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SnapshotRawSqlite)->Unit(benchmark::kMillisecond);

// A shop with `rules` rules and `sessions` conversations of 8 messages each; every fourth
// conversation's latest buyer message matches the last rule, the others none.
std::shared_ptr<service::State> rule_workspace(int rules, int sessions) {
  auto s = new_state();
  auto db = s->db->lock().value();
  if (!db.conn().exec("BEGIN").ok()) std::abort();
  put(db.conn(), store::kind::kAccounts, {{"id", kShop}, {"accountId", kShop}, {"mode", "demo"}});
  // Rule r has keywords "关键词r" and "Keywordr" and priority r mod 7, so with 40 rules several share
  // each priority.
  for (int r = 0; r < rules; ++r) {
    put(db.conn(), store::kind::kRules,
        {{"id", "r" + std::to_string(r)}, {"accountId", kShop}, {"name", "规则"},
         {"keywords", {"关键词" + std::to_string(r), "Keyword" + std::to_string(r)}}, {"reply", "回复"},
         {"enabled", true}, {"matchMode", "any"}, {"priority", r % 7}});
  }
  for (int i = 0; i < sessions; ++i) {
    const std::string sid = "s" + std::to_string(i);
    put(db.conn(), store::kind::kSessions, {{"id", sid}, {"accountId", kShop}, {"buyerId", "b"}});
    for (int m = 0; m < 8; ++m) {
      // Message 7 is always the buyer's (mine false); messages 0 to 6 alternate mine (even m) and
      // buyer (odd m), timed kNow + m.
      const bool last = m == 7;
      std::string text = "请问这台相机周末还能租吗，押金多少？";
      // With 500 sessions and 40 rules, sessions 0, 4, ..., 496 (125 of them) get "关键词39", the
      // last rule's first keyword.
      if (last && i % 4 == 0) text += "关键词" + std::to_string(rules - 1);
      put(db.conn(), store::kind::kMessages,
          {{"id", sid + "-" + std::to_string(m)}, {"accountId", kShop}, {"sessionId", sid}, {"text", text},
           {"mine", last ? false : m % 2 == 0}, {"time", kNow + m}});
    }
  }
  if (!db.conn().exec("COMMIT").ok()) std::abort();
  return s;
}

// Each iteration first clears, untimed, the dedup rows, drafts and audit rows a rule run may
// leave, so every timed run sees the same input as the first.
void BM_RuleRun(benchmark::State& st) {
  auto state = rule_workspace(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  for (auto _ : st) {
    st.PauseTiming();
    {
      // The guard lives only in this block, so it is released before timing resumes and the action
      // runs.
      auto db = state->db->lock().value();
      if (!db.conn().exec("DELETE FROM dedup; DELETE FROM records WHERE kind='drafts'; DELETE FROM audit").ok())
        std::abort();
    }
    st.ResumeTiming();
    auto r = service::run_local_action(*state, "rule_run", {{"accountId", kShop}});
    if (!r.ok()) std::abort();
    benchmark::DoNotOptimize(r);
  }
}
// N = 40 rules over 500 conversations (4,000 messages); then 2N rules; then twice the
// conversations and messages.
BENCHMARK(BM_RuleRun)->Args({40, 500})->Args({80, 500})->Args({40, 1000})->Unit(benchmark::kMillisecond);

// Reads every body of the three kinds and sums only their sizes, with no parsing or matching, as a
// floor for BM_RuleRun at the same sizes.
void BM_RuleRunRawRead(benchmark::State& st) {
  auto state = rule_workspace(static_cast<int>(st.range(0)), static_cast<int>(st.range(1)));
  auto db = state->db->lock().value();
  sqlite3* handle = db.conn().handle();
  for (auto _ : st) {
    std::size_t bytes = 0;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "SELECT body FROM records WHERE kind=?1 ORDER BY rowid", -1, &stmt, nullptr);
    for (const char* kind : {"rules", "messages", "sessions"}) {
      sqlite3_bind_text(stmt, 1, kind, -1, SQLITE_STATIC);
      while (sqlite3_step(stmt) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RuleRunRawRead)->Args({40, 500})->Args({80, 500})->Args({40, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
