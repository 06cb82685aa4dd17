#pragma once
// The local side of a pass's upload: which records of the live shops may differ from what was
// last agreed with the cloud, as the upload plan, gathered in short holds of the store lock.
// A user whose last finished pass left a mark this generation of the records can still read
// (store/changes.hpp) gets only the keys that may have moved since: records written and removed
// since the mark, the keys pulled, resolved or held back since (the pending keys), and every key
// of a shop that became live or stopped being live. Anyone else gets every key, as the whole
// gathering gives it. Either way each plan entry is what the whole gathering would give for its
// key: the cloud copy of the record of a live shop, or null for an agreed record no longer
// gathered, each as compact JSON text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "maker/cloud/records.hpp"
#include "maker/cloud/tables.hpp"

namespace service {
struct State;
}

namespace cloud {

// A key and what goes up for it: the compact JSON text of its cloud copy, or "null" for a
// deletion. Kept as text, not as a tree: a first pass holds every record of the workspace, and
// as trees they filled the heap enough to make the whole pass grow faster than the workspace.
using PlanEntry = std::pair<RecordKey, std::string>;
inline constexpr std::string_view kDeletion = "null";

struct UploadPlan {
  std::vector<PlanEntry> entries;  // in key order
  bool every_key = false;          // gathered from every record, not from the changes
  std::vector<RecordKey> settled;  // from the changes: keys looked at that have no entry
  PassMark reached;                // the mark to leave once every entry was examined
  std::int64_t floor_at_start = 0; // the tombstone floor when the walk began
  std::int64_t pending_read = 0;   // the newest pending row it read
};

// Rows or keys per hold of the store lock.
inline constexpr int kGatherBatch = 200;

// Gathers the plan for `user`, checking before every hold that the workspace is still theirs.
base::Result<UploadPlan> gather_upload_plan(const service::State& state, const std::string& user);

// After every entry of `plan` was examined: leaves its mark (unless the tombstones it read may
// have been forgotten meanwhile), keeps the held-back keys for the next pass and forgets the
// pending keys it read. The caller holds the store lock and has checked the owner.
base::Status finish_upload_plan(store::Connection& conn, const std::string& user, const UploadPlan& plan,
                                const std::vector<RecordKey>& held_back);

}  // namespace cloud
