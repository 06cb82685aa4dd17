#include "maker/cloud/gather.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <type_traits>
#include <utility>

#include "core/state.hpp"
#include "maker/cloud/pass.hpp"
#include "store/changes.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"

namespace cloud {
namespace {

using base::json;

std::string_view owner_key(std::string_view kind) { return kind == store::kind::kAccounts ? "id" : "accountId"; }

// What gathering takes of a record: live_copy with the copy as its compact text.
base::Result<std::optional<PlanEntry>> live_entry(std::string_view kind, json record, const LiveShops& live) {
  std::optional<std::pair<RecordKey, json>> taken = live_copy(kind, std::move(record), live);
  if (!taken) return std::optional<PlanEntry>();
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(taken->second));
  return std::optional<PlanEntry>(PlanEntry{std::move(taken->first), std::move(text)});
}

// The same of a stored body. One in the stored form whose shop is not live is passed over
// unread, and one whose shop is live is mostly copied as text; any other is read, and one that
// is not JSON fails, as the whole gathering does.
base::Result<std::optional<PlanEntry>> live_entry_of_body(std::string_view kind, std::string_view body,
                                                          const LiveShops& live) {
  std::string owner;
  if (store::in_stored_form(body, owner_key(kind), &owner)) {
    if (live.count(owner) == 0) return std::optional<PlanEntry>();
    // Most bodies: the copy written from the text, without reading it into a value.
    if (std::optional<PlanEntry> entry = live_copy_text(kind, body, owner)) return entry;
  }
  BASE_ASSIGN_OR_RETURN(json record, base::parse(body));
  return live_entry(kind, std::move(record), live);
}

class Gatherer {
 public:
  Gatherer(const service::State& state, const std::string& user) : state_(state), user_(user) {}

  base::Result<UploadPlan> run() {
    std::optional<PassMark> mark;
    BASE_TRY(hold([&](store::Connection& conn) -> base::Status {
      BASE_ASSIGN_OR_RETURN(store::RecordClock clock, store::read_record_clock(conn));
      BASE_ASSIGN_OR_RETURN(mark, read_pass_mark(conn, user_));
      BASE_ASSIGN_OR_RETURN(std::vector<json> accounts, store::list_records(conn, store::kind::kAccounts));
      live_ = live_shops(accounts);
      BASE_ASSIGN_OR_RETURN(PendingKeys pending, read_pending(conn, user_));
      pending_ = std::move(pending.keys);
      plan_.pending_read = pending.last;
      plan_.floor_at_start = clock.floor;
      plan_.reached = PassMark{clock.generation, clock.last, std::vector<std::string>(live_.begin(), live_.end())};
      if (mark && !store::is_usable(clock, mark->generation, mark->change)) mark.reset();
      return base::ok();
    }));
    plan_.every_key = !mark;
    if (mark) {
      BASE_TRY(gather_changes(*mark));
    } else {
      BASE_TRY(gather_every_key());
    }
    plan_.entries.reserve(entries_.size());
    while (!entries_.empty()) {
      auto node = entries_.extract(entries_.begin());
      plan_.entries.emplace_back(std::move(node.key()), std::move(node.mapped()));
    }
    return std::move(plan_);
  }

 private:
  // Runs `step` under one hold of the store lock, the workspace still the user's.
  template <class F>
  base::Status hold(F&& step) {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state_));
    BASE_TRY(ensure_same_user(*db, user_));
    return step(*db);
  }

  // Walks a listing in batches, one hold of the store lock per batch, and stops on a short
  // batch. `read(conn, limit)` gives the rows after the last one `take` was handed, so `take`
  // moves the walk's place as it goes. The rows are taken (read as JSON, copied, written again)
  // after the hold has ended: an action waiting for the store waits for the reading only.
  template <class Read, class Take>
  base::Status in_batches(int limit, Read&& read, Take&& take) {
    using Rows = std::remove_cvref_t<decltype(*read(std::declval<store::Connection&>(), limit))>;
    for (bool more = true; more;) {
      Rows rows;
      BASE_TRY(hold([&](store::Connection& conn) -> base::Status {
        BASE_ASSIGN_OR_RETURN(rows, read(conn, limit));
        return base::ok();
      }));
      more = rows.size() == static_cast<std::size_t>(limit);
      for (auto& row : rows) BASE_TRY(take(row));
    }
    return base::ok();
  }

  // Whether a stored row's key may need looking at: a shop that is live, or was at the mark (a
  // key of any other shop was settled when its shop last stopped being live, or never synced).
  bool may_move(const store::NumberedRow& row) const {
    return store::is_synced_kind(row.kind) && (live_.count(row.account) > 0 || was_live_.count(row.account) > 0);
  }

  base::Status take(const store::NumberedRow& row, bool as_candidate) {
    if (!store::is_synced_kind(row.kind)) return base::ok();
    if (as_candidate) {
      if (!may_move(row)) return base::ok();
      candidates_.insert(RecordKey{row.kind, row.account, row.id});
    }
    BASE_ASSIGN_OR_RETURN(std::optional<PlanEntry> entry, live_entry_of_body(row.kind, row.body, live_));
    if (!entry) return base::ok();
    if (as_candidate) candidates_.insert(entry->first);
    // A later record under the same key replaces an earlier one.
    entries_[std::move(entry->first)] = std::move(entry->second);
    return base::ok();
  }

  // Every record (rowid order) and every agreed key, as the whole gathering takes them.
  base::Status gather_every_key() {
    BASE_TRY(records_of(std::nullopt, false));
    std::optional<RecordKey> after;
    return in_batches(
        5 * kGatherBatch,
        [&](store::Connection& conn, int limit) { return agreed_record_keys_after(conn, user_, after, limit); },
        [&](RecordKey& key) -> base::Status {
          after = key;
          // Keys already gathered keep their copies.
          entries_.try_emplace(std::move(key), kDeletion);
          return base::ok();
        });
  }

  // Every record in rowid order, or every record of one shop.
  base::Status records_of(std::optional<std::string_view> shop, bool as_candidates) {
    std::int64_t rowid = 0;
    return in_batches(
        kGatherBatch,
        [&](store::Connection& conn, int limit) { return store::read_records_after(conn, rowid, limit, shop); },
        [&](const store::NumberedRow& row) {
          rowid = row.rowid;
          return take(row, as_candidates);
        });
  }

  // The keys that may have moved since the mark, each then settled as the whole gathering would.
  base::Status gather_changes(const PassMark& mark) {
    was_live_ = LiveShops(mark.live.begin(), mark.live.end());
    const std::int64_t upto = plan_.reached.change;
    store::ChangePosition at{mark.change, std::numeric_limits<std::int64_t>::max()};
    BASE_TRY(in_batches(
        kGatherBatch,
        [&](store::Connection& conn, int limit) { return store::read_changed_records(conn, at, upto, limit); },
        [&](const store::NumberedRow& row) {
          at = {row.change, row.rowid};
          return take(row, true);
        }));
    std::int64_t after = mark.change;
    BASE_TRY(in_batches(
        5 * kGatherBatch,
        [&](store::Connection& conn, int limit) { return store::read_tombstones(conn, after, upto, limit); },
        [&](const store::NumberedRow& row) -> base::Status {
          after = row.change;
          if (may_move(row)) candidates_.insert(RecordKey{row.kind, row.account, row.id});
          return base::ok();
        }));
    for (RecordKey& key : pending_) candidates_.insert(std::move(key));
    // A shop that became live, or stopped being live, moves every key of its own.
    std::vector<std::string> moved;
    std::set_symmetric_difference(was_live_.begin(), was_live_.end(), live_.begin(), live_.end(),
                                  std::back_inserter(moved));
    for (const std::string& shop : moved) BASE_TRY(gather_shop(shop));
    return settle_candidates();
  }

  base::Status gather_shop(const std::string& shop) {
    BASE_TRY(records_of(shop, true));
    return hold([&](store::Connection& conn) -> base::Status {
      BASE_ASSIGN_OR_RETURN(std::vector<RecordKey> agreed, agreed_keys_of_account(conn, user_, shop));
      for (RecordKey& key : agreed) candidates_.insert(std::move(key));
      return base::ok();
    });
  }

  // A key with no copy gathered yet: the copy of the record stored under it, when it is a live
  // shop's record of that very key; else null when the key was agreed as a record; else nothing.
  base::Status settle_candidates() {
    std::vector<const RecordKey*> open;
    for (const RecordKey& key : candidates_)
      if (!entries_.count(key)) open.push_back(&key);
    for (std::size_t from = 0; from < open.size(); from += kGatherBatch) {
      const std::size_t to = std::min(open.size(), from + kGatherBatch);
      BASE_TRY(hold([&](store::Connection& conn) -> base::Status {
        for (std::size_t i = from; i < to; ++i) {
          const RecordKey& key = *open[i];
          BASE_ASSIGN_OR_RETURN(std::optional<json> stored, store::find_record(conn, key.kind, key.account, key.id));
          if (stored) {
            BASE_ASSIGN_OR_RETURN(std::optional<PlanEntry> entry, live_entry(key.kind, std::move(*stored), live_));
            if (entry && entry->first == key) {
              entries_.emplace(key, std::move(entry->second));
              continue;
            }
          }
          BASE_ASSIGN_OR_RETURN(std::optional<StoredState> state, read_stored_state(conn, user_, key));
          if (state && state->payload != kDeletion) {
            entries_.emplace(key, kDeletion);
          } else {
            plan_.settled.push_back(key);
          }
        }
        return base::ok();
      }));
    }
    return base::ok();
  }

  const service::State& state_;
  const std::string& user_;
  LiveShops live_;
  LiveShops was_live_;  // at the mark
  std::vector<RecordKey> pending_;
  std::set<RecordKey> candidates_;
  std::map<RecordKey, std::string> entries_;
  UploadPlan plan_;
};

}  // namespace

base::Result<UploadPlan> gather_upload_plan(const service::State& state, const std::string& user) {
  return Gatherer(state, user).run();
}

base::Status finish_upload_plan(store::Connection& conn, const std::string& user, const UploadPlan& plan,
                                const std::vector<RecordKey>& held_back) {
  return store::with_savepoint(conn, "cloud_mark", [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(store::RecordClock clock, store::read_record_clock(conn));
    // Tombstones forgotten while the walk read them may have been missed: then the next pass
    // looks at every key instead of trusting this one.
    const bool whole = clock.generation == plan.reached.generation &&
                       (plan.every_key || clock.floor == plan.floor_at_start);
    if (whole) BASE_TRY(write_pass_mark(conn, user, plan.reached));
    for (const RecordKey& key : held_back) BASE_TRY(add_pending(conn, user, key));
    return drop_pending(conn, user, plan.pending_read);
  });
}

}  // namespace cloud
