#pragma once
// The change numbers of the workspace records. Every write of a record, from any process on the
// file, numbers the row in the same statement from one counter in the database (the schema's
// triggers keep the counter at the highest number written and number what another writer leaves
// unnumbered); every removal leaves a tombstone (the row's rowid, kind, account and id) under a
// number of its own. A revision names the generation and the counter a reader saw in the same
// read: what changed since it are the rows numbered above it, and what went are the tombstones
// above it. A workspace switch starts a new generation; forgetting old tombstones raises the
// floor; a revision of another generation, below the floor or above the counter tells nothing.
// The caller holds the store lock, inside whatever transaction it has opened.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace store {

struct RecordClock {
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
base::Status prune_tombstones(Connection& conn, std::int64_t keep = kKeptTombstones);

}  // namespace store
