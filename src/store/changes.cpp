#include "store/changes.hpp"

#include <algorithm>
#include <charconv>

#include "store/database.hpp"

namespace store {

namespace sql {
constexpr std::string_view kReadClock = "SELECT generation,last,floor FROM record_clock WHERE id=1";
constexpr std::string_view kNewGeneration =
    "UPDATE record_clock SET generation=lower(hex(randomblob(8))),floor=last WHERE id=1";
constexpr std::string_view kForgetTombstones = "DELETE FROM record_tombstones";
constexpr std::string_view kOldestKept =
    "SELECT change FROM record_tombstones ORDER BY change DESC LIMIT 1 OFFSET ?1";
constexpr std::string_view kForgetUpTo = "DELETE FROM record_tombstones WHERE change<=?1";
constexpr std::string_view kRaiseFloor = "UPDATE record_clock SET floor=?1 WHERE id=1 AND floor<?1";
}  // namespace sql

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
  return with_savepoint(conn, "prune_tombstones", [&]() -> base::Status {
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

}  // namespace store
