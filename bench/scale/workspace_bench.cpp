// The whole-workspace answer at the grown sizes (bench/workspace_scale.hpp), one command per
// figure so that farm-bench can pair them:
//   bench_workspace build COPIES FILE    writes C<COPIES> into a new store file
//   bench_workspace snapshot FILE RUNS   service::snapshot, as the router asks for it
//   bench_workspace raw FILE RUNS        the same rows (and rowids) read into one text with plain SQLite calls
//   bench_workspace pair FILE RUNS       snapshot and raw in turns in one process, and their ratio
//   bench_workspace tree FILE RUNS       every body read into a tree and written again (the old way)
//   bench_workspace compare FILE 1       fails unless snapshot and tree give the same bytes
//   bench_workspace answer FILE RUNS     what the program does for each whole answer: its allocator
//                                        setting, then on a worker thread the snapshot, the backup
//                                        status spliced in and the answer gzipped at level 1 as the
//                                        page bridge sends it; prints each step's thread CPU (medians)
//   bench_workspace answer-plain FILE RUNS   the same without the program's allocator setting
//   bench_workspace changes FILE RUNS    one message written, then the changes answer a window
//                                        holding the revision before it gets; prints the answer's
//                                        median thread CPU; then, apart, the answer's record count
//                                        and what counting each kind row by row would take instead
//                                        (the file gains the messages)
// e.g. farm-bench -n 9 --vs 'build/bench/bench_workspace raw /tmp/c4.db 5'
//        -- build/bench/bench_workspace snapshot /tmp/c4.db 5
#include <sqlite3.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "../figure.hpp"
#include "../workspace_scale.hpp"
#include "base/clock.hpp"
#include "base/json_written.hpp"
#include "base/memory.hpp"
#include "core/state.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/outbox/outbox.hpp"
#include "store/changes.hpp"

namespace {

int fail(const std::string& what) {
  std::cerr << what << "\n";
  return 1;
}

// What the whole answer holds, read into one text with plain SQLite calls and no JSON work at all:
// the sixteen lists with each kind's rowids, the audit rows and the unsettled sends. Written into a
// block sized from the last read, as the answer's block is.
std::size_t raw_read(sqlite3* db) {
  static std::size_t last = 0;
  std::string out;
  out.reserve(last + last / 16);
  out += "{";
  std::string rowids = "{";
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid,body FROM records WHERE kind=?1 ORDER BY rowid", -1, &list, nullptr);
  for (std::string_view kind : store::kSnapshotKinds) {
    out += '"';
    out += kind;
    out += "\":[";
    rowids += '"';
    rowids += kind;
    rowids += "\":[";
    sqlite3_bind_text(list, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
    bool first = true;
    while (sqlite3_step(list) == SQLITE_ROW) {
      if (!first) {
        out += ',';
        rowids += ',';
      }
      first = false;
      out.append(reinterpret_cast<const char*>(sqlite3_column_text(list, 1)),
                 static_cast<std::size_t>(sqlite3_column_bytes(list, 1)));
      rowids.append(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(list, 0)));
    }
    sqlite3_reset(list);
    out += "],";
    rowids += "],";
  }
  sqlite3_finalize(list);
  sqlite3_stmt* audit = nullptr;
  sqlite3_prepare_v2(db, "SELECT id,account,action,status,detail,time FROM audit ORDER BY id DESC LIMIT 100", -1,
                     &audit, nullptr);
  out += "\"logs\":[";
  while (sqlite3_step(audit) == SQLITE_ROW) {
    for (int c = 0; c < 6; ++c) out += reinterpret_cast<const char*>(sqlite3_column_text(audit, c));
  }
  sqlite3_finalize(audit);
  sqlite3_stmt* sends = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT account,id,body FROM records WHERE kind='outbox' AND json_valid(body) AND "
                     "json_extract(body,'$.status') IN ('preparing','submitted','unknown') ORDER BY rowid",
                     -1, &sends, nullptr);
  out += "],\"unsettledSends\":[";
  while (sqlite3_step(sends) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(sends, 2));
  sqlite3_finalize(sends);
  out += "],\"rowids\":";
  out += rowids;
  out += "}}";
  last = out.size();
  return out.size();
}

// The snapshot as a tree: the lists, the audit rows and the unsettled sends, each read whole.
std::string tree_text(store::Connection& conn) {
  base::json out = base::json::object();
  for (std::string_view kind : store::kSnapshotKinds) out[std::string(kind)] = store::list_records(conn, kind).value();
  out["logs"] = store::newest_audit(conn).value();
  out["unsettledSends"] = service::unsettled_entries(conn).value();
  return base::dump(out).value();
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The answer gzipped at zlib's fastest level in gzip's format into a buffer grown as the page
// bridge grows its own (an eighth of the text, doubled while short); its size.
std::size_t gzip_size(const std::vector<std::uint8_t>& text) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::string out(text.size() / 8 + 4096, '\0');
  z.next_in = const_cast<Bytef*>(text.data());
  z.avail_in = static_cast<uInt>(text.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data()) + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    if (deflate(&z, Z_FINISH) == Z_STREAM_END) break;
    out.resize(out.size() * 2);
  }
  const std::size_t size = z.total_out;
  deflateEnd(&z);
  return size;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The program's path for `runs` whole answers; prints the median thread CPU of each step.
int answer_runs(service::State& state, int runs) {
  std::vector<double> snapshot_ms, splice_ms, gzip_ms, free_ms;
  std::size_t bytes = 0;
  std::thread worker([&] {
    const base::json status = {{"configured", true}, {"error", ""}, {"running", false}};
    for (int i = 0; i < runs; ++i) {
      const double t0 = thread_cpu_ms();
      base::Result<base::json> answer = service::snapshot(state, std::nullopt);
      const double t1 = thread_cpu_ms();
      if (!answer.ok() || !base::add_written_member(*answer, "cloudBackup", status).ok()) return;
      const double t2 = thread_cpu_ms();
      bytes = gzip_size(*base::written_text(*answer));
      const double t3 = thread_cpu_ms();
      answer = base::json();
      const double t4 = thread_cpu_ms();
      snapshot_ms.push_back(t1 - t0);
      splice_ms.push_back(t2 - t1);
      gzip_ms.push_back(t3 - t2);
      free_ms.push_back(t4 - t3);
    }
  });
  worker.join();
  if (snapshot_ms.size() != static_cast<std::size_t>(runs)) return fail("the answer failed");
  std::printf("answer %d runs, gzipped %zu bytes; thread CPU medians ms: snapshot %.1f, splice %.1f, gzip %.1f, "
              "free %.1f\n",
              runs, bytes, median(snapshot_ms), median(splice_ms), median(gzip_ms), median(free_ms));
  return 0;
}

// `runs` rounds of one new message and the changes answer since the revision before it; prints
// the median thread CPU of the answers.
int changes_runs(service::State& state, int runs) {
  base::Result<base::json> whole = service::snapshot(state, std::nullopt);
  if (!whole.ok()) return fail(whole.error());
  std::string revision = base::settled(std::move(*whole)).value().at("revision").get<std::string>();
  std::vector<double> answer_ms, count_ms, by_kind_ms;
  const std::string stamp = std::to_string(base::now_ms());
  for (int i = 0; i < runs; ++i) {
    {
      auto db = state.db->lock();
      if (!db.ok()) return fail(db.error());
      const std::string id = "bench-" + stamp + "-" + std::to_string(i);
      const base::json message = {{"accountId", "demo-studio"}, {"id", id}, {"sessionId", "bench"}, {"text", "在的"}};
      if (!store::put_record(db->conn(), store::kind::kMessages, "demo-studio", id, message).ok()) return fail("put");
    }
    const double t0 = thread_cpu_ms();
    base::Result<base::json> answer = service::snapshot(state, std::nullopt, {{"since", revision}});
    const double t1 = thread_cpu_ms();
    if (!answer.ok()) return fail(answer.error());
    base::json read = base::settled(std::move(*answer)).value();
    if (!read.contains("changes")) return fail("a whole answer came");
    revision = read.at("revision").get<std::string>();
    answer_ms.push_back(t1 - t0);
  }
  // Apart from the answers: a count of every kind walks pages the answers would find cached. Each
  // round's total then reads its index's pages again, as after a whole answer or a backup pass.
  for (int i = 0; i < runs; ++i) {
    auto db = state.db->lock();
    if (!db.ok()) return fail(db.error());
    const double t2 = thread_cpu_ms();
    if (!store::count_records_of(db->conn(), store::kSnapshotKinds).ok()) return fail("count");
    const double t3 = thread_cpu_ms();
    for (std::string_view kind : store::kSnapshotKinds) {
      auto q = db->conn().query("SELECT count(*) FROM records WHERE kind=?1");
      if (!q.ok()) return fail(q.error());
      q->bind(1, kind);
      if (!q->step().ok()) return fail("count of a kind");
    }
    const double t4 = thread_cpu_ms();
    count_ms.push_back(t3 - t2);
    by_kind_ms.push_back(t4 - t3);
  }
  std::printf("changes %d runs; thread CPU medians ms: answer %.3f; its count alone, read after every kind was "
              "walked %.3f; a count of each kind instead %.3f\n",
              runs, median(answer_ms), median(count_ms), median(by_kind_ms));
  return 0;
}

// `runs` pairs of the program's whole answer and the raw read of the same rows, in turns on one
// thread of one process (the file's pages cached for both alike); prints both medians of thread
// CPU and their ratio, and the first pair's apart.
int pair_runs(const std::string& file, int runs) {
  auto conn = store::open_database(file);
  if (!conn.ok()) return fail(conn.error());
  service::State state;
  state.db = std::make_shared<store::Database>(std::move(*conn));
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return fail("open");
  std::vector<double> snapshot_ms, raw_ms;
  bool failed = false;
  std::thread worker([&] {
    (void)raw_read(db);  // both sides start with the file's pages cached
    for (int i = 0; i < runs && !failed; ++i) {
      const double t0 = thread_cpu_ms();
      base::Result<base::json> answer = service::snapshot(state, std::nullopt);
      const double t1 = thread_cpu_ms();
      failed = !answer.ok();
      answer = base::json();
      const double t2 = thread_cpu_ms();
      (void)raw_read(db);
      const double t3 = thread_cpu_ms();
      snapshot_ms.push_back(t1 - t0);
      raw_ms.push_back(t3 - t2);
    }
  });
  worker.join();
  sqlite3_close(db);
  if (failed) return fail("the snapshot failed");
  std::printf("pair %d runs; thread CPU medians ms: snapshot %.1f, raw read %.1f\n", runs, median(snapshot_ms),
              median(raw_ms));
  // The process's first answer reads every body; later ones copy the unchanged bodies unread.
  std::printf("  the first pair alone: snapshot %.1f, raw read %.1f (%.2fx)\n", snapshot_ms[0], raw_ms[0],
              snapshot_ms[0] / raw_ms[0]);
  bench::figure("whole snapshot / raw read of the same rows, " + std::filesystem::path(file).stem().string(),
                bench::times(median(snapshot_ms), median(raw_ms)), "1.5x");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: bench_workspace build COPIES FILE | snapshot|raw|tree|answer FILE RUNS");
  const std::string mode = argv[1];
  // The program's allocator setting, made before any thread starts, as its main() does.
  if (mode == "answer") base::share_allocator();
  if (mode == "build") {
    const std::string file = argv[3];
    std::filesystem::remove(file);
    auto conn = store::open_database(file);
    if (!conn.ok()) return fail(conn.error());
    base::Status put = bench::put_grown_workspace(**conn, std::stoi(argv[2]), base::now_ms());
    if (!put.ok()) return fail(put.error());
    auto q = (*conn)->query("SELECT count(*) FROM records");
    (void)q->step();
    std::cout << "records " << q->column_text(0) << "\n";
    return 0;
  }
  const std::string file = argv[2];
  const int runs = std::stoi(argv[3]);
  std::size_t bytes = 0;
  if (mode == "pair") return pair_runs(file, runs);
  if (mode == "raw") {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return fail("open");
    for (int i = 0; i < runs; ++i) bytes = raw_read(db);
    sqlite3_close(db);
  } else {
    auto conn = store::open_database(file);
    if (!conn.ok()) return fail(conn.error());
    service::State state;
    state.db = std::make_shared<store::Database>(std::move(*conn));
    if (mode == "answer" || mode == "answer-plain") return answer_runs(state, runs);
    if (mode == "changes") return changes_runs(state, runs);
    for (int i = 0; i < runs; ++i) {
      if (mode == "snapshot") {
        auto answer = service::snapshot(state, std::nullopt);
        if (!answer.ok()) return fail(answer.error());
        bytes = base::written_text(*answer)->size();
      } else if (mode == "tree") {
        auto db = state.db->lock();
        bytes = tree_text(db->conn()).size();
      } else if (mode == "compare") {
        auto answer = service::snapshot(state, std::nullopt);
        if (!answer.ok()) return fail(answer.error());
        bytes = base::written_text(*answer)->size();
        // The lists, the logs and the unsettled sends: what the tree way wrote.
        base::json read = base::settled(std::move(*answer)).value();
        for (const char* key : {"revision", "rowids"}) read.erase(key);
        auto db = state.db->lock();
        if (base::dump(read).value() != tree_text(db->conn())) return fail("the two answers differ");
      } else {
        return fail("unknown mode " + mode);
      }
    }
  }
  std::cout << mode << " " << bytes << " bytes\n";
  return 0;
}
