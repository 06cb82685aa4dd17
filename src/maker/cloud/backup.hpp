#pragma once
// The backup of the signed-in product user's workspace: the shared state with its single-flight
// guard and status, one cycle (a sync pass, then the upload of queued operation events), the
// cycle that tells the windows, the loop every 60 seconds, and the module's actions.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "core/action.hpp"
#include "maker/client/backend.hpp"

namespace service {
struct State;
}

namespace cloud {

inline constexpr const char* kCycleRunning = "正在同步";
inline constexpr std::int64_t kLoopPeriodMs = 60'000;

// The module's actions: the conflicts view and resolution, and a manual backup.
inline constexpr action::Row kRows[] = {
    {.name = "app_sync_resolve"},
    {.name = "app_sync_info", .no_backup = true},
    {.name = "cloud_backup", .no_backup = true},
};

// Registered first of the shared states. Cycles never wait for each other: a second one is
// refused while the guard is held.
class Backup {
 public:
  Backup();
  // {configured, error, running} and, after a successful pass, lastSuccessAt and report.
  base::json status_json() const;

 private:
  friend base::Result<base::json> run_cycle(Backup&, const service::State&, const maker::Backend&, std::int64_t*);
  base::AsyncMutex guard_;
  // Held only to copy or change the status, never across a request or a database step.
  mutable std::mutex mutex_;
  base::json status_;
};

inline base::json status_json(const Backup& backup) { return backup.status_json(); }

// One cycle: the pass result, {"skipped": true} without a product session, or the error text
// ("正在同步" while another cycle runs). Emits nothing. `changed`, when given, receives how many
// pulled records changed local ones, also when the pass failed after applying some.
base::Result<base::json> run_cycle(Backup& backup, const service::State& state, const maker::Backend& backend,
                                   std::int64_t* changed = nullptr);

// Sends an event with its payload to every window; failures are the sender's to ignore.
using Emit = std::function<void(std::string_view event, const base::json& payload)>;

// A cycle, then `cloud-backup-changed` with the status whatever happened, and
// `workspace-changed` {source: "cloud"} when the pass changed local records, whatever its
// outcome: a window still showing the old records would save them back over the new ones.
void run_cycle_and_notify(Backup& backup, const service::State& state, const maker::Backend& backend,
                          const Emit& emit);

// What the loop needs of the runtime: the monotonic clock, a one-shot timer and the worker pool.
struct LoopScheduler {
  std::function<std::int64_t()> steady_ms;
  std::function<void(std::int64_t delay_ms, std::function<void()> fire)> after;
  std::function<void(std::function<void()> task)> spawn;
};
// The scheduler of the process runtime.
LoopScheduler runtime_scheduler(base::Runtime& runtime);

// Runs `cycle` at once, then on a fixed 60-second grid anchored at the start. A cycle that
// overruns is followed at once by the ticks that fell due meanwhile, one after another. Runs
// until the process ends.
void spawn_backup_loop(const LoopScheduler& scheduler, std::function<void()> cycle,
                       std::int64_t period_ms = kLoopPeriodMs);

// The handler of kRows. `cloud_backup` answers the awaited cycle's result (no event);
// `app_sync_info` {conflicts, setAside, status}; `app_sync_resolve` the resolution.
action::Handler make_handler(std::shared_ptr<Backup> backup, std::shared_ptr<service::State> state,
                             std::shared_ptr<const maker::Backend> backend);

}  // namespace cloud
