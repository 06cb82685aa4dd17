// A fresh database through demo seeding and upgrade (35 seed records, the 8,432-record rental
// dataset, 1,200 device rewrites and three markers in three transactions), next to the same
// rows written with the raw SQLite C API: one prepared upsert, bodies already serialised.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/demo/scale.hpp"
#include "store/demo/seed.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kNow = 1772380799999;

struct Row {
  std::string kind, account, id, body;
};

// A fresh file database (WAL, as the application opens it) in its own directory.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "demo-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string fresh() {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    return (dir_ / "assistant.sqlite3").string();
  }

 private:
  fs::path dir_;
};

// The rows of each transaction of a seed-and-upgrade run, in write order: step 1 the seed, step 2
// the dataset as generated (devices without group and tags), step 3 the devices as the metadata
// step rewrites them. Seed and final devices are read back from a database that ran it.
std::vector<std::vector<Row>> rows_of_a_run() {
  auto conn = store::open_database(":memory:").value();
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  if (!store::seed_demo_workspace(*conn).ok()) std::abort();
  std::vector<std::vector<Row>> steps(3);
  auto q = conn->query("SELECT kind,account,id,body FROM records ORDER BY rowid").value();
  while (q.step().value()) {
    Row r{std::string(q.column_text(0)), std::string(q.column_text(1)), std::string(q.column_text(2)),
          std::string(q.column_text(3))};
    if (steps[0].size() < 35) steps[0].push_back(r);
    else if (r.kind == "rentalDevices") steps[2].push_back(r);
  }
  for (auto& r : demo::scale_dataset(kNow))
    steps[1].push_back({std::string(r.kind), std::move(r.account), std::move(r.id), std::move(r.body)});
  return steps;
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void BM_DemoSeedAndUpgrade(benchmark::State& state) {
  Scratch scratch;
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  for (auto _ : state) {
    state.PauseTiming();
    auto conn = store::open_database(scratch.fresh()).value();
    state.ResumeTiming();
    if (!store::seed_demo_workspace(*conn).ok()) state.SkipWithError("seed failed");
    state.PauseTiming();
    conn.reset();
    state.ResumeTiming();
  }
  state.counters["writes"] = 35 + 8432 + 1200 + 3;
}
BENCHMARK(BM_DemoSeedAndUpgrade)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawSqliteSameInserts(benchmark::State& state) {
  static const auto steps = rows_of_a_run();
  Scratch scratch;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = scratch.fresh();
    // The same file set-up as the application's open (schema, WAL), outside the timing.
    store::open_database(path).value().reset();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    state.ResumeTiming();

    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v3(db,
                       "INSERT INTO records(kind,account,id,body,change) VALUES(?1,?2,?3,?4,"
                       "(SELECT last+1 FROM record_clock WHERE id=1)) ON CONFLICT(kind,account,id) "
                       "DO UPDATE SET body=excluded.body,change=excluded.change",
                       -1, SQLITE_PREPARE_PERSISTENT, &put, nullptr);
    sqlite3_stmt* meta = nullptr;
    sqlite3_prepare_v3(db, "INSERT INTO meta VALUES(?1,?2)", -1, SQLITE_PREPARE_PERSISTENT, &meta, nullptr);
    const char* markers[] = {"seed", "demo_scale_v1", "demo_device_metadata_v1"};
    for (int step = 0; step < 3; ++step) {
      exec(db, "BEGIN IMMEDIATE");
      for (const Row& r : steps[step]) {
        sqlite3_bind_text(put, 1, r.kind.data(), static_cast<int>(r.kind.size()), SQLITE_STATIC);
        sqlite3_bind_text(put, 2, r.account.data(), static_cast<int>(r.account.size()), SQLITE_STATIC);
        sqlite3_bind_text(put, 3, r.id.data(), static_cast<int>(r.id.size()), SQLITE_STATIC);
        sqlite3_bind_text(put, 4, r.body.data(), static_cast<int>(r.body.size()), SQLITE_STATIC);
        if (sqlite3_step(put) != SQLITE_DONE) std::abort();
        sqlite3_reset(put);
      }
      sqlite3_bind_text(meta, 1, markers[step], -1, SQLITE_STATIC);
      sqlite3_bind_text(meta, 2, "1772380799999", -1, SQLITE_STATIC);
      if (sqlite3_step(meta) != SQLITE_DONE) std::abort();
      sqlite3_reset(meta);
      exec(db, "COMMIT");
    }
    sqlite3_finalize(put);
    sqlite3_finalize(meta);

    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.counters["writes"] = 35 + 8432 + 1200 + 3;
}
BENCHMARK(BM_RawSqliteSameInserts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The generator alone, without storage: building the 8,432 JSON records.
void BM_GenerateDatasetOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t n = 0;
    (void)demo::for_each_scale_record(kNow, [&](demo::ScaleRecord& r) {
      benchmark::DoNotOptimize(r.body);
      ++n;
      return base::ok();
    });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_GenerateDatasetOnly)->Unit(benchmark::kMillisecond);

}  // namespace
