#pragma once
// Small fixtures for the store tests: a temporary directory, an open database, and table dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/text.hpp"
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

// Every (rowid, shop, device, status, ship, back) of the stored bookings, sorted, read whole from
// every `rentals` record as the program reads it: base::parse, then the rental rules' reading (a
// member that is not a JSON text is an empty text, a `deviceIds` that is not an array lists
// nothing, a body that is not JSON has no rows).
inline std::vector<std::string> device_rows_read_whole(store::Connection& conn) {
  std::vector<std::string> rows;
  auto q = conn.query_once("SELECT rowid,body FROM records WHERE kind='rentals'").value();
  while (q.step().value()) {
    const std::string rid = std::to_string(q.column_int64(0));
    auto body = base::parse(q.column_text(1));
    if (!body.ok()) continue;
    const base::json* ids = base::member(*body, "deviceIds");
    if (!ids || !ids->is_array()) continue;
    for (const base::json& id : *ids) {
      if (!id.is_string()) continue;
      rows.push_back(rid + "|" + std::string(base::json_text(*body, "accountId")) + "|" + id.get<std::string>() + "|" +
                     std::string(base::json_text(*body, "status")) + "|" +
                     std::string(base::json_text(*body, "shipOutDate")) + "|" +
                     std::string(base::json_text(*body, "returnToWarehouseDate")));
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The device rows the schema's triggers keep, sorted the same way. With `of_records`, only those
// of a rowid some `rentals` record has: a plain REPLACE of another connection deletes a row
// without the removal trigger and leaves its rows, which are never read, since the bookings query
// joins the records.
inline std::vector<std::string> device_rows_kept(store::Connection& conn, bool of_records) {
  std::vector<std::string> rows =
      dump_table(conn,
                 of_records ? "device_bookings WHERE rid IN (SELECT rowid FROM records WHERE kind='rentals')"
                            : "device_bookings",
                 "rid,account,device,status,ship,back");
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace testing_store
