#include "store/workspace.hpp"

#include <sqlite3.h>

#include "store/changes.hpp"
#include "store/database.hpp"

namespace workspace {

namespace {

constexpr std::string_view kReadOwner = "SELECT owner FROM workspace_identity WHERE id=1";
constexpr std::string_view kWriteOwner =
    "INSERT INTO workspace_identity VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET owner=excluded.owner";

// Builds SQL from a template whose "{}" are all filled with one table name from kMovedTables.
std::string with_table(std::string_view pattern, std::string_view table) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out += table;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The columns a parking table keeps of its table, joined with "," in declared order: all but its
// leading `owner`. Named one by one in both directions, so that a column the table gained later
// (a record's change number) stays out of the parked rows.
base::Result<std::string> parked_columns(store::Connection& conn, std::string_view table) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(with_table("PRAGMA table_info(private_{})", table)));
  std::string columns;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) break;
    BASE_ASSIGN_OR_RETURN(std::string name, column_name_row(q));
    if (name == "owner") continue;
    if (!columns.empty()) columns += ',';
    columns += name;
  }
  if (columns.empty()) return base::fail(std::string("no such table: private_") + std::string(table));
  return columns;
}

// Parks the rows of `table` under `old_owner` and brings back those of `new_owner`. Both copies
// run in rowid order so every list keeps its order across a park and restore. Records brought
// back are written anew: each takes a number of its own above the counter, in their order (one
// number shared by all would sit at the counter once the first row raised it, and the schema's
// triggers would number every later row again).
base::Status move_table(store::Connection& conn, std::string_view table, std::string_view old_owner,
                        std::string_view new_owner) {
  BASE_ASSIGN_OR_RETURN(std::string columns, parked_columns(conn, table));
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(with_table("DELETE FROM private_{} WHERE owner=?1", table)));
    q.bind(1, old_owner);
    BASE_TRY(q.run());
  }
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(with_table("INSERT INTO private_{}(owner,", table) + columns +
                                             ") SELECT ?1," + columns + with_table(" FROM {} ORDER BY rowid", table)));
    q.bind(1, old_owner);
    BASE_TRY(q.run());
  }
  BASE_TRY(conn.exec(with_table("DELETE FROM {}", table)));
  const bool numbered = table == "records";
  std::string restore = with_table("INSERT INTO {}(", table) + columns + (numbered ? ",change" : "") + ") SELECT " +
                        columns + (numbered ? ",(SELECT last FROM record_clock WHERE id=1)+row_number() OVER (ORDER BY rowid)" : "") +
                        with_table(" FROM private_{} WHERE owner=?1 ORDER BY rowid", table);
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(restore));
  q.bind(1, new_owner);
  return q.run();
}

}  // namespace

base::Result<std::string> column_name_row(const store::Query& row) {
  if (row.column_type(1) != SQLITE_TEXT) return base::fail("无法读取数据表的列名");
  return std::string(row.column_text(1));
}

base::Result<std::optional<std::string>> load_owner(store::Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(kReadOwner));
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return std::optional<std::string>();
  return std::optional<std::string>(std::string(q.column_text(0)));
}

base::Result<bool> switch_owner(store::Connection& conn, std::string_view new_owner, const Seeder& seed) {
  BASE_ASSIGN_OR_RETURN(auto old_owner, load_owner(conn));
  if (old_owner ? *old_owner == new_owner : new_owner.empty()) return false;

  auto moved = store::with_savepoint(conn, "workspace_switch", [&]() -> base::Status {
    // The first owner ever adopts the rows present (a database from before workspaces).
    if (old_owner) {
      for (std::string_view table : kMovedTables) BASE_TRY(move_table(conn, table, *old_owner, new_owner));
    }
    // Whatever a window or a backup pass held of the old workspace tells nothing of this one.
    BASE_TRY(store::start_record_generation(conn));
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(kWriteOwner));
    q.bind(1, new_owner);
    return q.run();
  });
  BASE_TRY(moved);

  if (seed) BASE_TRY(seed(conn));
  return true;
}

}  // namespace workspace
