// The request router through the action table against the same request with the action's row
// already in hand, in the same run: a recorded live action (`send_text`) whose handler answers at
// once, so what is measured is the router itself (caller checks, the gate, the lookup, the
// operation event, `workspace-changed`, the nudge).
//   Request_ThroughTable   app::request with the action's name: the table lookup included
//   Request_RowGiven       app::request with the row looked up beforehand: the handler called
//                          directly, everything else the same
//   Handler_Alone          the handler on its own, for scale
//   Route_Lookup           the lookup on its own
#include <benchmark/benchmark.h>

#include <atomic>

#include "shop/executor/executor.hpp"
#include "app/request.hpp"
#include "support/state.hpp"

namespace {

using base::json;

// A window shell with one app window whose operations cost nothing.
class NullShell final : public platform::Shell {
 public:
  base::Result<std::filesystem::path> app_data_dir() override { return base::fail("none"); }
  base::Result<std::filesystem::path> downloads_dir() override { return base::fail("none"); }
  base::Status build_window(platform::WindowSpec) override { return base::ok(); }
  bool exists(const std::string&) override { return true; }
  std::vector<std::string> labels() override { return {"main"}; }
  base::Status focus(const std::string&) override { return base::ok(); }
  base::Status unminimize(const std::string&) override { return base::ok(); }
  base::Status hide(const std::string&) override { return base::ok(); }
  base::Status close(const std::string&) override { return base::ok(); }
  base::Status destroy(const std::string&) override { return base::ok(); }
  base::Status navigate(const std::string&, const std::string&) override { return base::ok(); }
  base::Result<std::string> page_url(const std::string&) override { return std::string(); }
  base::Status set_cookie(const std::string&, const platform::Cookie&) override { return base::ok(); }
  base::Result<std::vector<platform::Cookie>> cookies(const std::string&, std::chrono::milliseconds) override {
    return std::vector<platform::Cookie>{};
  }
  bool run_on_main(std::function<void()> fn) override {
    fn();
    return true;
  }

 protected:
  base::Status emit_json(std::string_view, std::string) override { return base::ok(); }
  base::Status emit_json_to(const std::string&, std::string_view, std::string) override { return base::ok(); }
};

struct Router {
  NullShell shell;
  base::Runtime runtime{1, 1};
  app::Application application{shell, runtime, nullptr};
  std::atomic<long> events{0};
  std::atomic<long> nudges{0};
  const app::Caller caller{"main", "app://localhost/index.html"};
  const json payload = {{"accountId", "live-2200"}, {"sessionId", "s1"}, {"text", "在的，今天可以发货"}};

  Router() {
    application.states.service = support::make_state();
    application.states.windows = std::make_shared<windows::Windows>();
    application.actions.add(service::kExecutorRows,
                            [](const action::Call&) -> action::Outcome { return json{{"ok", true}}; });
    app::Services& s = application.services;
    s.load_session = [] {
      product_auth::Session session;
      session.user_id = "u1";
      return base::Result<std::optional<product_auth::Session>>(std::optional(session));
    };
    s.record_operation_event = [this](const app::OperationEvent&) {
      ++events;
      return base::ok();
    };
    s.spawn_backup_cycle = [this] { ++nudges; };
    s.steady_ms = [] { return std::int64_t{1000}; };
  }
};

Router& router() {
  static Router r;
  return r;
}

void Request_ThroughTable(benchmark::State& state) {
  Router& r = router();
  for (auto _ : state) {
    auto result = app::request(r.application, r.caller, "send_text", r.payload);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(Request_ThroughTable);

void Request_RowGiven(benchmark::State& state) {
  Router& r = router();
  const action::Entry* entry = app::route(r.application, "send_text");
  for (auto _ : state) {
    auto result = app::request(r.application, r.caller, "send_text", entry, r.payload);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(Request_RowGiven);

void Handler_Alone(benchmark::State& state) {
  Router& r = router();
  const action::Entry* entry = app::route(r.application, "send_text");
  const std::optional<windows::WindowContext> none;
  for (auto _ : state) {
    auto outcome = entry->handler(action::Call{"send_text", r.payload, "main", none});
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(Handler_Alone);

}  // namespace

namespace {

void Route_Lookup(benchmark::State& state) {
  Router& r = router();
  for (auto _ : state) {
    const action::Entry* entry = app::route(r.application, "send_text");
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(Route_Lookup);

}  // namespace
