// The record store against the raw SQLite C API doing the same statements in the same run:
// 10,000 records of about 400 bytes put in one transaction, then listed back.
//   Store_*        store::put_record / store::list_records (JSON values in and out)
//   Raw_*          the same SQL on sqlite3_* calls, texts already serialised
//   RawJson_*      the raw calls plus the same JSON writing and reading the store does
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

namespace {

// Records per run; every benchmark reports items processed as iterations times this.
constexpr int kRecords = 10000;
// Insert or update keyed by (kind, account, id); change is read inside the statement as
// record_clock's last plus one, from its row with id 1.
constexpr const char* kPut =
    "INSERT INTO records(kind,account,id,body,change) VALUES(?1,?2,?3,?4,(SELECT last+1 FROM record_clock WHERE id=1)) "
    "ON CONFLICT(kind,account,id) DO UPDATE SET body=excluded.body,change=excluded.change";
constexpr const char* kList = "SELECT body FROM records WHERE kind=?1 ORDER BY rowid";

// Parallel vectors indexed by record: the id, the JSON value the store is given, and its
// serialised text the raw puts are given.
struct Data {
  std::vector<std::string> ids;
  std::vector<base::json> values;
  std::vector<std::string> texts;
};

// Session-like records of about 400 bytes of JSON each.
const Data& data() {
  // Built once per process on first call and shared by every benchmark.
  static const Data d = [] {
    Data out;
    for (int i = 0; i < kRecords; ++i) {
      // Ids run from "51000000" to "51009999": the 1,000,000 offset keeps them all eight
      // characters long.
      std::string id = "5" + std::to_string(1000000 + i);
      base::json v = {{"id", id},
                      {"accountId", "live-2200000001"},
                      {"cid", id + "@goofish"},
                      {"source", "im"},
                      {"buyer", "租客小王"},
                      {"buyerId", "3300" + std::to_string(i)},
                      {"avatarUrl", "https://img.example.test/avatar/" + std::to_string(i) + ".jpg"},
                      {"itemId", "7700" + std::to_string(i % 97)},
                      {"itemTitle", "索尼 A7M4 全画幅微单 出租 按天计费"},
                      {"lastText", "你好，请问明天可以发货吗？我想租三天"},
                      {"unread", i % 5},
                      {"time", 1700000000000LL + i},
                      {"sortTime", 1700000000000LL + i},
                      {"sessionType", 1},
                      {"notification", false}};
      // The text is taken before v is moved into values, and id is moved only after v has copied
      // it.
      out.texts.push_back(base::dump(v).value());
      out.ids.push_back(std::move(id));
      out.values.push_back(std::move(v));
    }
    return out;
  }();
  return d;
}

// A per-process directory under the system temp dir, with any database, -wal and -shm files left
// by an earlier run removed so each benchmark starts on a fresh file.
std::string temp_path(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / ("stallhand-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / name).string();
  for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path + s);
  return path;
}

// OK, DONE and ROW are the success codes of sqlite3_exec and sqlite3_step; anything else throws
// with the connection's error message.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// ---- the store ---------------------------------------------------------------------------------

struct StoreDb {
  std::unique_ptr<store::Connection> conn;
  // A file database rather than :memory:, so the store pays the same file I/O as the raw side.
  StoreDb() : conn(store::open_database(temp_path("store.sqlite3")).value()) {}
  void clear() { (void)conn->exec("DELETE FROM records"); }
  void put_all() {
    const auto& d = data();
    // All puts run in one transaction; BASE_TRY returns the first failed put's status from the
    // lambda and stops the loop there.
    auto s = store::with_transaction(*conn, [&]() -> base::Status {
      for (int i = 0; i < kRecords; ++i) BASE_TRY(store::put_record(*conn, "sessions", "live-2200000001", d.ids[i], d.values[i]));
      return base::ok();
    });
    if (!s.ok()) throw std::runtime_error(s.error());
  }
  std::size_t list_all() {
    auto s = store::with_transaction(*conn, [&] { return store::list_records(*conn, "sessions"); });
    if (!s.ok()) throw std::runtime_error(s.error());
    return s->size();
  }
};

// ---- the raw C API -----------------------------------------------------------------------------

struct RawDb {
  sqlite3* db = nullptr;
  sqlite3_stmt* put = nullptr;
  sqlite3_stmt* list = nullptr;
  RawDb() {
    std::string path = temp_path("raw.sqlite3");
    (void)store::open_database(path).value();  // the same schema; the raw connection is opened below
    // NOMUTEX opens the connection in multi-thread mode with no per-connection mutex, so it must
    // not be used from two threads at once.
    check(sqlite3_open_v2(path.c_str(), &db,
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr),
          db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    check(sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr), db);
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be reused many times; every put
    // and list reuses these two.
    check(sqlite3_prepare_v3(db, kPut, -1, SQLITE_PREPARE_PERSISTENT, &put, nullptr), db);
    check(sqlite3_prepare_v3(db, kList, -1, SQLITE_PREPARE_PERSISTENT, &list, nullptr), db);
  }
  ~RawDb() {
    // Finalised first: sqlite3_close refuses with SQLITE_BUSY while unfinalised statements remain.
    sqlite3_finalize(put);
    sqlite3_finalize(list);
    sqlite3_close(db);
  }
  void clear() { sqlite3_exec(db, "DELETE FROM records", nullptr, nullptr, nullptr); }
  // Bound with SQLITE_STATIC, so id and body must live until the step; in put_all(true) the
  // temporary body lives to the end of the full expression, covering the whole call. 8 and 15 are
  // the literals' byte lengths.
  void put_one(const std::string& id, const std::string& body) {
    sqlite3_bind_text(put, 1, "sessions", 8, SQLITE_STATIC);
    sqlite3_bind_text(put, 2, "live-2200000001", 15, SQLITE_STATIC);
    sqlite3_bind_text(put, 3, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_text(put, 4, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    check(sqlite3_step(put), db);
    // Reset and cleared so the next call reruns from the start with no pointer left to this call's
    // strings.
    sqlite3_reset(put);
    sqlite3_clear_bindings(put);
  }
  // Without with_json the prepared texts are written (Raw_Put); with it each value is serialised
  // inside the timed loop (RawJson_Put), as the store must.
  void put_all(bool with_json) {
    const auto& d = data();
    // BEGIN IMMEDIATE takes the write lock at once, and all 10,000 inserts commit together.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    for (int i = 0; i < kRecords; ++i) {
      if (with_json)
        put_one(d.ids[i], base::dump(d.values[i]).value());
      else
        put_one(d.ids[i], d.texts[i]);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  std::size_t list_all(bool with_json) {
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    sqlite3_bind_text(list, 1, "sessions", 8, SQLITE_STATIC);
    std::size_t n = 0;
    std::vector<base::json> values;
    std::vector<std::string> texts;
    while (sqlite3_step(list) == SQLITE_ROW) {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(list, 0));
      // The column pointer is valid only until the next step or reset, so the body is parsed or
      // copied before the loop advances.
      std::string_view body(p, static_cast<std::size_t>(sqlite3_column_bytes(list, 0)));
      if (with_json)
        values.push_back(base::parse(body).value());
      else
        texts.emplace_back(body);
      ++n;
    }
    sqlite3_reset(list);
    sqlite3_clear_bindings(list);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return n;
  }
};

// Rows are deleted untimed before each run, so every timed put is an insert into an empty table,
// not an update.
void BM_Store_Put(benchmark::State& state) {
  StoreDb db;
  for (auto _ : state) {
    state.PauseTiming();
    db.clear();
    state.ResumeTiming();
    db.put_all();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Raw_Put(benchmark::State& state) {
  RawDb db;
  for (auto _ : state) {
    state.PauseTiming();
    db.clear();
    state.ResumeTiming();
    db.put_all(false);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawJson_Put(benchmark::State& state) {
  RawDb db;
  for (auto _ : state) {
    state.PauseTiming();
    db.clear();
    state.ResumeTiming();
    db.put_all(true);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The table is filled once before the loop; each iteration then lists all 10,000 rows.
void BM_Store_List(benchmark::State& state) {
  StoreDb db;
  db.put_all();
  for (auto _ : state) benchmark::DoNotOptimize(db.list_all());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_Raw_List(benchmark::State& state) {
  RawDb db;
  db.put_all(false);
  for (auto _ : state) benchmark::DoNotOptimize(db.list_all(false));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawJson_List(benchmark::State& state) {
  RawDb db;
  // Filled from the prepared texts like Raw_List; only the listing differs, parsing each body.
  db.put_all(false);
  for (auto _ : state) benchmark::DoNotOptimize(db.list_all(true));
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_Store_Put)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_Put)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJson_Put)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Raw_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawJson_List)->Unit(benchmark::kMillisecond);
