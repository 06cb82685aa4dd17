#pragma once
// The product sign-in flow: the six app_auth_* actions against the maker's backend. A WeChat QR
// scan in the sign-in window opens a session, which the core stores and ties the workspace to;
// afterwards the user keeps a profile, answers a survey and can sign out.
//
// Lock order: Auth's lock for the whole action (network included), then the operation lock, then
// the database lock, which is never held across a request or a keyring call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"
#include "maker/client/backend.hpp"
#include "maker/product_auth/session.hpp"
#include "platform/shell.hpp"
#include "store/workspace.hpp"

namespace service {
struct State;
}

namespace product_auth {

// A pending QR sign-in attempt, as the backend opened it.
struct LoginAttempt {
  std::string id;     // attempt-token form
  std::string proof;  // attempt-token form
  std::string authorization_url;
  std::int64_t expires_at = 0;  // at most 360,000 ms ahead when the attempt starts
};

// The longest an attempt may run.
inline constexpr std::int64_t kMaxAttemptMs = 360'000;
// At most one backend poll of an attempt per this many ms (unless the callback came back).
inline constexpr std::int64_t kPollIntervalMs = 1'000;
// At most one recheck of the user at the backend per this many ms.
inline constexpr std::int64_t kRecheckIntervalMs = 300'000;

// The module's shared state, registered at start-up: the pending attempt and two times, behind a
// lock with one permit that every action holds from start to end. The session itself is read
// from the store each time.
class Auth {
 public:
  Auth(maker::Backend backend, workspace::Seeder seed)
      : backend_(std::move(backend)), seed_(std::move(seed)) {}
  Auth(const Auth&) = delete;
  Auth& operator=(const Auth&) = delete;

  const maker::Backend& backend() const { return backend_; }
  const workspace::Seeder& seed() const { return seed_; }

  // Guarded by `lock`.
  base::AsyncMutex lock;
  std::optional<LoginAttempt> attempt;
  std::int64_t last_poll_at = 0;   // start of the last poll sent to the backend
  std::int64_t last_check_at = 0;  // last successful recheck (or sign-in); 0 after sign-out

 private:
  maker::Backend backend_;
  workspace::Seeder seed_;
};

inline constexpr const char* kUnknownAction = "未知登录操作";

// app_auth_status, app_auth_start, app_auth_poll, app_auth_profile, app_auth_survey and
// app_auth_logout. Blocks (network, locks): run it on a worker.
base::Result<base::json> run_action(Auth& auth, service::State& state, platform::Shell& shell,
                                    std::string_view action, const base::json& payload);

// True exactly when the result's "connected" is the JSON value false.
bool status_is_disconnected(const base::json& result);

}  // namespace product_auth
