#include "store/changes.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "store/database.hpp"

namespace store {

namespace sql {
constexpr std::string_view kReadClock = "SELECT generation,last,floor FROM record_clock WHERE id=1";
constexpr std::string_view kNewGeneration =
    "UPDATE record_clock SET generation=lower(hex(randomblob(8))),floor=last WHERE id=1";
constexpr std::string_view kForgetTombstones = "DELETE FROM record_tombstones";
constexpr std::string_view kCountTombstones = "SELECT count(*) FROM record_tombstones";
constexpr std::string_view kOldestKept =
    "SELECT change FROM record_tombstones ORDER BY change DESC LIMIT 1 OFFSET ?1";
constexpr std::string_view kForgetUpTo = "DELETE FROM record_tombstones WHERE change<=?1";
constexpr std::string_view kRaiseFloor = "UPDATE record_clock SET floor=?1 WHERE id=1 AND floor<?1";
constexpr std::string_view kCountChanges =
    "SELECT (SELECT count(*) FROM records WHERE change>?1)+(SELECT count(*) FROM record_tombstones WHERE change>?1)";
constexpr std::string_view kCountRecords = "SELECT count(*) FROM records";
// By the index on the change number: ordered by rowid, the planner would rather walk the table.
constexpr std::string_view kChangedRecords =
    "SELECT rowid,kind,account,body FROM records INDEXED BY records_change WHERE change>?1 ORDER BY rowid";
constexpr std::string_view kTombstonesSince =
    "SELECT rid,kind,account FROM record_tombstones WHERE change>?1 ORDER BY rid";
// A walk in (change, rowid) order in two seeks of the index (a row value compared with both
// would only seek by the change): the rest of the position's number, then the numbers above it.
constexpr std::string_view kChangedRecordsSameNumber =
    "SELECT change,rowid,kind,account,id,body FROM records INDEXED BY records_change "
    "WHERE change=?1 AND rowid>?2 ORDER BY rowid LIMIT ?3";
constexpr std::string_view kChangedRecordsAbove =
    "SELECT change,rowid,kind,account,id,body FROM records INDEXED BY records_change "
    "WHERE change>?1 AND change<=?2 ORDER BY change,rowid LIMIT ?3";
constexpr std::string_view kTombstonesAfter =
    "SELECT change,rid,kind,account,id FROM record_tombstones WHERE change>?1 AND change<=?2 ORDER BY change LIMIT ?3";
constexpr std::string_view kRecordsAfter =
    "SELECT change,rowid,kind,account,id,body FROM records WHERE rowid>?1 ORDER BY rowid LIMIT ?2";
constexpr std::string_view kAccountRecordsAfter =
    "SELECT change,rowid,kind,account,id,body FROM records INDEXED BY records_account "
    "WHERE account=?3 AND rowid>?1 ORDER BY rowid LIMIT ?2";
}  // namespace sql

namespace {

base::Result<std::int64_t> single_integer(Connection& conn, std::string_view statement,
                                          std::optional<std::int64_t> bound = std::nullopt) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(statement));
  if (bound) q.bind(1, *bound);
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return base::fail("无法读取记录编号");
  return q.column_int64(0);
}

// A JSON object of already-written members, keys in byte order (std::map orders std::string
// keys as unsigned bytes).
void append_object(const std::map<std::string, std::string, std::less<>>& members, std::string& out) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out += ',';
    first = false;
    out += '"';
    out += key;  // a kind name: ASCII letters and '_'
    out += "\":[";
    out += value;
    out += ']';
  }
  out += '}';
}

}  // namespace

base::Result<RecordClock> read_record_clock(Connection& conn) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kReadClock));
  BASE_ASSIGN_OR_RETURN(bool row, q.step());
  if (!row) return base::fail("无法读取记录编号");
  return RecordClock{std::string(q.column_text(0)), q.column_int64(1), q.column_int64(2)};
}

std::string revision_text(const RecordClock& clock) { return clock.generation + ":" + std::to_string(clock.last); }

bool is_usable(const RecordClock& clock, std::string_view generation, std::int64_t change) {
  return generation == clock.generation && change >= clock.floor && change <= clock.last;
}

std::optional<std::int64_t> usable_revision(const RecordClock& clock, std::string_view revision) {
  const std::size_t colon = revision.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = revision.substr(colon + 1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t change = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), change);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (!is_usable(clock, revision.substr(0, colon), change)) return std::nullopt;
  return change;
}

base::Status start_record_generation(Connection& conn) {
  BASE_TRY(conn.exec(sql::kNewGeneration));
  return conn.exec(sql::kForgetTombstones);
}

base::Status prune_tombstones(Connection& conn, std::int64_t keep) {
  // Most cycles have nothing to forget: a count of the table's pages tells, with no write lock.
  BASE_ASSIGN_OR_RETURN(std::int64_t kept, single_integer(conn, sql::kCountTombstones));
  if (kept <= keep) return base::ok();
  return with_write_if_free(conn, "prune_tombstones", [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kOldestKept));
    q.bind(1, keep);
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return base::ok();
    const std::int64_t forgotten = q.column_int64(0);
    {
      BASE_ASSIGN_OR_RETURN(auto d, conn.query(sql::kForgetUpTo));
      d.bind(1, forgotten);
      BASE_TRY(d.run());
    }
    BASE_ASSIGN_OR_RETURN(auto u, conn.query(sql::kRaiseFloor));
    u.bind(1, forgotten);
    return u.run();
  });
}

base::Result<std::int64_t> count_changes(Connection& conn, std::int64_t since) {
  return single_integer(conn, sql::kCountChanges, since);
}

base::Result<std::int64_t> count_records(Connection& conn) { return single_integer(conn, sql::kCountRecords); }

base::Status append_changes(Connection& conn, std::int64_t since, std::span<const std::string_view> kinds,
                            const OwnerOfKind& only_of, std::string& records, std::string& removed) {
  const auto wanted = [&](std::string_view kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  std::map<std::string, std::string, std::less<>> changed;
  std::map<std::string, std::set<std::int64_t>, std::less<>> changed_rowids;
  std::map<std::string, std::set<std::int64_t>, std::less<>> gone;
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kChangedRecords));
    q.bind(1, since);
    for (;;) {
      BASE_ASSIGN_OR_RETURN(bool row, q.step());
      if (!row) break;
      const std::string_view kind = q.column_text(1);
      if (!wanted(kind)) continue;
      const std::int64_t rowid = q.column_int64(0);
      const RecordOwner* only = only_of(kind);
      auto at = changed.find(kind);
      if (at == changed.end()) at = changed.emplace(std::string(kind), std::string()).first;
      std::string& list = at->second;
      const std::size_t before = list.size();
      const std::string head = (list.empty() ? "[" : ",[") + std::to_string(rowid) + ",";
      BASE_ASSIGN_OR_RETURN(bool kept, append_stored_body(q.column_text(3), only, head, list));
      if (kept) {
        list += ']';
        changed_rowids[std::string(kind)].insert(rowid);
      } else {
        list.resize(before);
        // The owner's row now naming someone else: a window of that owner may hold it.
        if (only != nullptr && q.column_text(2) == only->value) gone[std::string(kind)].insert(rowid);
      }
      if (list.empty()) changed.erase(at);
    }
  }
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kTombstonesSince));
    q.bind(1, since);
    for (;;) {
      BASE_ASSIGN_OR_RETURN(bool row, q.step());
      if (!row) break;
      const std::string_view kind = q.column_text(1);
      if (!wanted(kind)) continue;
      const RecordOwner* only = only_of(kind);
      if (only != nullptr && q.column_text(2) != only->value) continue;
      gone[std::string(kind)].insert(q.column_int64(0));
    }
  }
  std::map<std::string, std::string, std::less<>> removed_lists;
  for (const auto& [kind, rowids] : gone) {
    const auto live = changed_rowids.find(kind);
    std::string list;
    for (std::int64_t rowid : rowids) {
      if (live != changed_rowids.end() && live->second.count(rowid)) continue;
      if (!list.empty()) list += ',';
      list += std::to_string(rowid);
    }
    if (!list.empty()) removed_lists.emplace(kind, std::move(list));
  }
  append_object(changed, records);
  append_object(removed_lists, removed);
  return base::ok();
}

namespace {

base::Status append_numbered_rows(Query& q, bool with_body, std::vector<NumberedRow>& out) {
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return base::ok();
    out.push_back(NumberedRow{q.column_int64(0), q.column_int64(1), std::string(q.column_text(2)),
                              std::string(q.column_text(3)), std::string(q.column_text(4)),
                              with_body ? std::string(q.column_text(5)) : std::string()});
  }
}

base::Result<std::vector<NumberedRow>> numbered_rows(Query& q, bool with_body) {
  std::vector<NumberedRow> out;
  BASE_TRY(append_numbered_rows(q, with_body, out));
  return out;
}

}  // namespace

base::Result<std::vector<NumberedRow>> read_changed_records(Connection& conn, ChangePosition from, std::int64_t upto,
                                                            int limit) {
  std::vector<NumberedRow> out;
  if (from.change <= upto) {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kChangedRecordsSameNumber));
    q.bind(1, from.change).bind(2, from.rowid).bind(3, limit);
    BASE_TRY(append_numbered_rows(q, true, out));
  }
  if (out.size() < static_cast<std::size_t>(limit)) {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kChangedRecordsAbove));
    q.bind(1, from.change).bind(2, upto).bind(3, limit - static_cast<int>(out.size()));
    BASE_TRY(append_numbered_rows(q, true, out));
  }
  return out;
}

base::Result<std::vector<NumberedRow>> read_tombstones(Connection& conn, std::int64_t after, std::int64_t upto,
                                                       int limit) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(sql::kTombstonesAfter));
  q.bind(1, after).bind(2, upto).bind(3, limit);
  return numbered_rows(q, false);
}

base::Result<std::vector<NumberedRow>> read_records_after(Connection& conn, std::int64_t after, int limit,
                                                          std::optional<std::string_view> account) {
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(account ? sql::kAccountRecordsAfter : sql::kRecordsAfter));
  q.bind(1, after).bind(2, limit);
  if (account) q.bind(3, *account);
  return numbered_rows(q, true);
}

}  // namespace store
