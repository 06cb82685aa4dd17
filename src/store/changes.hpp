#pragma once
// The change numbers of the workspace records. Every write of a record, from any process on the
// file, numbers the row in the same statement from one counter in the database (the schema's
// triggers keep the counter at the highest number written and number again what another writer
// leaves unnumbered or numbers at or below the counter); every removal leaves a tombstone (the
// row's rowid, kind, account and id) under a number of its own, also the removal another
// process's INSERT OR REPLACE makes, and the key or rowid a row leaves for another. A revision
// names the generation and the counter a reader saw in the same read: what changed since it are
// the rows numbered above it, and what went are the tombstones above it. A workspace switch
// starts a new generation, and so does a restore of the file from a copy; forgetting old
// tombstones raises the floor; a revision of another generation, below the floor or above the
// counter tells nothing.
// The caller holds the store lock, inside whatever transaction it has opened.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "store/record_text.hpp"
#include "store/sqlite.hpp"

namespace store {

struct RecordClock {
  // The history the numbers count in: the stored generation, which a workspace switch renews,
  // and after a '.' the file's schema version, which SQLite raises when another program restores
  // the file from a copy through its backup interface (or vacuums it, which may give records
  // other rowids). A revision of the history before then tells nothing, even once the counter
  // has climbed past it.
  std::string generation;
  std::int64_t last = 0;   // the highest change number written
  std::int64_t floor = 0;  // tombstones numbered up to this one are forgotten
};

base::Result<RecordClock> read_record_clock(Connection& conn);

// "GENERATION:LAST". The number after the last ':' is the counter in decimal digits; the page
// compares it within the same prefix and reads nothing else of it.
std::string revision_text(const RecordClock& clock);
// The change number `revision` names when the changes since it can be told (the clock's
// generation, not below the floor, not above the counter); none otherwise.
std::optional<std::int64_t> usable_revision(const RecordClock& clock, std::string_view revision);
// The same for a number kept with its generation.
bool is_usable(const RecordClock& clock, std::string_view generation, std::int64_t change);

// A new generation: every revision handed out so far becomes unusable, and the tombstones are
// forgotten with them (the workspace switch, inside its savepoint).
base::Status start_record_generation(Connection& conn);

// Tombstones kept before the oldest are forgotten (a window or a backup pass that still needs
// them then reads everything once).
inline constexpr std::int64_t kKeptTombstones = 20'000;
// Forgets all but the newest `keep` tombstones; the floor rises to the newest one forgotten.
// It writes only when there is something to forget, and then never waits for another process
// that writes: it fails at once with the busy text instead, and the next try forgets them.
base::Status prune_tombstones(Connection& conn, std::int64_t keep = kKeptTombstones);

// Records numbered above `since` plus tombstones numbered above it.
base::Result<std::int64_t> count_changes(Connection& conn, std::int64_t since);
// Every stored record.
base::Result<std::int64_t> count_records(Connection& conn);

// The two members of a snapshot's changes answer since `since`, for the given kinds:
// `records` {KIND: [[ROWID, BODY], ...]} with the new and changed records in ascending rowid,
// `removed` {KIND: [ROWID, ...]} with the rowids removed since, ascending; each an object with
// keys in byte order and only the kinds that have some. Where `only` gives an owner for a kind,
// that kind's records of other owners are left out, and so are tombstones of other accounts; a
// changed row the owner does not keep counts as removed, whatever account it is stored under (it
// may be one the owner's window holds, whose body names another shop now). A rowid removed and
// then used again for a record of the same kind is only in `records`. Bodies as
// append_stored_body gives them.
using OwnerOfKind = std::function<const RecordOwner*(std::string_view kind)>;
base::Status append_changes(Connection& conn, std::int64_t since, std::span<const std::string_view> kinds,
                            const OwnerOfKind& only, std::string& records, std::string& removed);

// The records a whole answer of `kinds` holds, the check a holder of the changes answer makes
// after applying it: every stored record less those of the kinds between and around them, each
// count read from an index's pages or ranges rather than by the kinds' rows (a kind of 80,000
// records would cost milliseconds). With `account`, the records stored under that account: a
// detached window's view of its shop, while every record is stored under the shop its body names,
// as every writer of the store does (a window holding one some other program stored otherwise
// finds the count off, and reads everything).
base::Result<std::int64_t> count_records_of(Connection& conn, std::span<const std::string_view> kinds,
                                            std::optional<std::string_view> account = std::nullopt);

// ---- batches for the backup ----------------------------------------------------------------------
// Each read is one short statement; a reader that walks every batch releases the store lock
// between them, and whatever is written meanwhile is numbered above the counter it started from.

// A stored row: a record (with its body) or a tombstone (without).
struct NumberedRow {
  std::int64_t change = 0;
  std::int64_t rowid = 0;
  std::string kind;
  std::string account;
  std::string id;
  std::string body;
};
// Where a walk in number order stands: the last row's number and rowid.
struct ChangePosition {
  std::int64_t change = 0;
  std::int64_t rowid = 0;
};
// Up to `limit` records numbered in (after, upto] past `from` (the start: {after, max}), in number
// order.
base::Result<std::vector<NumberedRow>> read_changed_records(Connection& conn, ChangePosition from, std::int64_t upto,
                                                            int limit);
// Up to `limit` tombstones numbered in (after, upto], in number order.
base::Result<std::vector<NumberedRow>> read_tombstones(Connection& conn, std::int64_t after, std::int64_t upto,
                                                       int limit);
// Up to `limit` records after rowid `after`, in rowid order; only the account's with `account`.
base::Result<std::vector<NumberedRow>> read_records_after(Connection& conn, std::int64_t after, int limit,
                                                          std::optional<std::string_view> account = std::nullopt);

}  // namespace store
