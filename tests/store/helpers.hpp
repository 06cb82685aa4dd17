#pragma once
// Small fixtures for the store tests: a temporary directory, an open database, and table dumps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "store/database.hpp"
#include "support/state.hpp"
#include "support/temp_dir.hpp"

namespace testing_store {

using support::TempDir;

inline std::unique_ptr<store::Connection> memory_db() {
  auto conn = store::open_database(":memory:");
  if (!conn.ok()) throw std::runtime_error(conn.error());
  return std::move(conn).value();
}

inline void exec_ok(store::Connection& conn, const std::string& sql) {
  auto s = conn.exec(sql);
  ASSERT_TRUE(s.ok()) << sql << ": " << s.error();
}

// Every row of a table in rowid order, each as "col|col|...", rowid excluded; only `columns`
// when given.
inline std::vector<std::string> dump_table(store::Connection& conn, const std::string& table,
                                           const std::string& columns = "*") {
  std::vector<std::string> rows;
  auto q = conn.query_once("SELECT " + columns + " FROM " + table + " ORDER BY rowid");
  if (!q.ok()) {
    ADD_FAILURE() << q.error();
    return rows;
  }
  const int count = q->column_count();
  for (;;) {
    auto row = q->step();
    if (!row.ok()) {
      ADD_FAILURE() << row.error();
      return rows;
    }
    if (!*row) return rows;
    std::string line;
    for (int c = 0; c < count; ++c) {
      if (c) line += '|';
      line += std::string(q->column_text(c));
    }
    rows.push_back(std::move(line));
  }
}

inline std::int64_t count_rows(store::Connection& conn, const std::string& sql) {
  auto q = conn.query_once(sql);
  if (!q.ok() || !q->step().value_or(false)) {
    ADD_FAILURE() << sql;
    return -1;
  }
  return q->column_int64(0);
}

}  // namespace testing_store
