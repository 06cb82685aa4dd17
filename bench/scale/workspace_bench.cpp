// The whole-workspace answer at the grown sizes (bench/workspace_scale.hpp), one command per
// figure so that farm-bench can pair them:
//   bench_workspace build COPIES FILE    writes C<COPIES> into a new store file
//   bench_workspace snapshot FILE RUNS   service::snapshot, as the router asks for it
//   bench_workspace raw FILE RUNS        the same rows read into one text with plain SQLite calls
//   bench_workspace tree FILE RUNS       every body read into a tree and written again (the old way)
//   bench_workspace compare FILE 1       fails unless snapshot and tree give the same bytes
// e.g. farm-bench -n 9 --vs 'build/bench/bench_workspace raw /tmp/c4.db 5'
//        -- build/bench/bench_workspace snapshot /tmp/c4.db 5
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "../workspace_scale.hpp"
#include "base/clock.hpp"
#include "base/json_written.hpp"
#include "core/state.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/outbox/outbox.hpp"

namespace {

int fail(const std::string& what) {
  std::cerr << what << "\n";
  return 1;
}

// The sixteen lists and the audit rows into one text, with no JSON work at all.
std::size_t raw_read(sqlite3* db) {
  std::string out = "{";
  sqlite3_stmt* list = nullptr;
  sqlite3_prepare_v2(db, "SELECT body FROM records WHERE kind=?1 ORDER BY rowid", -1, &list, nullptr);
  for (std::string_view kind : store::kSnapshotKinds) {
    out += '"';
    out += kind;
    out += "\":[";
    sqlite3_bind_text(list, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
    bool first = true;
    while (sqlite3_step(list) == SQLITE_ROW) {
      if (!first) out += ',';
      first = false;
      out.append(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(list, 0)));
    }
    sqlite3_reset(list);
    out += "],";
  }
  sqlite3_finalize(list);
  sqlite3_stmt* audit = nullptr;
  sqlite3_prepare_v2(db, "SELECT id,account,action,status,detail,time FROM audit ORDER BY id DESC LIMIT 100", -1,
                     &audit, nullptr);
  out += "\"logs\":[";
  while (sqlite3_step(audit) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(audit, 4));
  sqlite3_finalize(audit);
  out += "]}";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: bench_workspace build COPIES FILE | snapshot|raw|tree FILE RUNS");
  const std::string mode = argv[1];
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
        auto db = state.db->lock();
        if (base::dump(*answer).value() != tree_text(db->conn())) return fail("the two answers differ");
        bytes = base::written_text(*answer)->size();
      } else {
        return fail("unknown mode " + mode);
      }
    }
  }
  std::cout << mode << " " << bytes << " bytes\n";
  return 0;
}
