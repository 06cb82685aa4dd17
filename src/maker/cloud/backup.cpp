#include "maker/cloud/backup.hpp"

#include <chrono>

#include "base/clock.hpp"
#include "core/state.hpp"
#include "maker/cloud/conflicts.hpp"
#include "maker/cloud/pass.hpp"
#include "maker/product_auth/session.hpp"
#include "maker/telemetry/operations.hpp"
#include "store/changes.hpp"
#include "store/database.hpp"

namespace cloud {
namespace {

using base::json;

json initial_status() { return json{{"configured", false}, {"error", ""}, {"running", false}}; }

// The loop's state: the next tick's place on the grid.
struct Loop : std::enable_shared_from_this<Loop> {
  LoopScheduler scheduler;
  std::function<void()> cycle;
  std::int64_t period_ms = kLoopPeriodMs;
  std::int64_t due_ms = 0;

  // Runs the tick that is due and every one that fell due while it ran, then waits for the next.
  void run() {
    for (;;) {
      cycle();
      due_ms += period_ms;
      const std::int64_t wait = due_ms - scheduler.steady_ms();
      if (wait > 0) {
        scheduler.after(wait, [self = shared_from_this()] { self->scheduler.spawn([self] { self->run(); }); });
        return;
      }
    }
  }
};

}  // namespace

Backup::Backup() : status_(initial_status()) {}

json Backup::status_json() const {
  std::lock_guard lock(mutex_);
  return status_;
}

base::Result<json> run_cycle(Backup& backup, const service::State& state, const maker::Backend& backend,
                             std::int64_t* changed) {
  std::optional<base::AsyncMutex::Guard> guard = backup.guard_.try_lock();
  if (!guard) return base::fail(kCycleRunning);
  // Removals are remembered for a while only: the windows and passes behind the oldest kept
  // read everything once. Best effort, in one short hold, signed in or not: while another
  // process writes, the prune gives way at once (every action waits on this hold) and the
  // next cycle tries again.
  if (base::Result<store::DatabaseGuard> db = service::lock_database(state); db.ok()) {
    (void)store::prune_tombstones(**db);
  }
  BASE_ASSIGN_OR_RETURN(std::optional<product_auth::Session> session, product_auth::load_session(state));
  if (!session) {
    std::lock_guard lock(backup.mutex_);
    backup.status_ = initial_status();
    return json{{"skipped", true}};
  }
  {
    std::lock_guard lock(backup.mutex_);
    backup.status_["configured"] = true;
    backup.status_["running"] = true;
  }
  base::Result<PassResult> pass = sync_pass(backend.config().base_url, state, *session, changed);
  // Best effort, whatever the pass did; its outcome is never shown.
  telemetry::upload_pending_events(state, backend);
  std::lock_guard lock(backup.mutex_);
  backup.status_["running"] = false;
  if (!pass.ok()) {
    backup.status_["error"] = pass.error();
    return pass.take_error();
  }
  json report = pass->to_json();
  backup.status_["error"] = "";
  backup.status_["lastSuccessAt"] = base::now_ms();
  backup.status_["report"] = report;
  return report;
}

void run_cycle_and_notify(Backup& backup, const service::State& state, const maker::Backend& backend,
                          const Emit& emit) {
  std::int64_t changed = 0;
  (void)run_cycle(backup, state, backend, &changed);
  emit("cloud-backup-changed", backup.status_json());
  if (changed > 0) emit("workspace-changed", json{{"source", "cloud"}});
}

LoopScheduler runtime_scheduler(base::Runtime& runtime) {
  return LoopScheduler{
      .steady_ms =
          [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
          },
      .after = [&runtime](std::int64_t delay_ms,
                          std::function<void()> fire) { runtime.after(std::chrono::milliseconds(delay_ms), std::move(fire)); },
      .spawn = [&runtime](std::function<void()> task) { runtime.spawn(std::move(task)); },
  };
}

void spawn_backup_loop(const LoopScheduler& scheduler, std::function<void()> cycle, std::int64_t period_ms) {
  auto loop = std::make_shared<Loop>();
  loop->scheduler = scheduler;
  loop->cycle = std::move(cycle);
  loop->period_ms = period_ms;
  loop->due_ms = scheduler.steady_ms();
  scheduler.spawn([loop] { loop->run(); });
}

action::Handler make_handler(std::shared_ptr<Backup> backup, std::shared_ptr<service::State> state,
                             std::shared_ptr<const maker::Backend> backend) {
  return [backup, state, backend](const action::Call& call) -> action::Outcome {
    if (call.action == "cloud_backup") return run_cycle(*backup, *state, *backend);
    if (call.action == "app_sync_info") {
      json status = backup->status_json();
      base::Result<json> conflicts = sync_info(*state);
      if (!conflicts.ok()) return action::ended(conflicts.take_error());
      base::Result<json> set_aside = set_aside_info(*state);
      if (!set_aside.ok()) return action::ended(set_aside.take_error());
      return json{{"conflicts", std::move(*conflicts)}, {"setAside", std::move(*set_aside)}, {"status", std::move(status)}};
    }
    if (call.action == "app_sync_resolve") return resolve_action(*state, call.payload);
    return action::Outcome(base::fail(action::kUnknownLocal));
  };
}

}  // namespace cloud
