#pragma once
// A router over the recording shell, an in-memory store and handlers that record what reached
// them. Every handler answers {"ok": true} unless a test scripts it otherwise.
#include <atomic>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "maker/marketing/marketing.hpp"
#include "maker/telemetry/operations.hpp"
#include "maker/updates/updates.hpp"
#include "maker/cloud/backup.hpp"
#include "app/request.hpp"
#include "base/clock.hpp"
#include "base/json_written.hpp"
#include "fakes/shell.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/executor/executor.hpp"
#include "support/state.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

namespace routertest {

using base::json;

inline const std::string kAppUrl = "app://localhost/index.html";

inline product_auth::Session session_of(std::string user) {
  product_auth::Session s;
  s.user_id = std::move(user);
  s.token = "token";
  s.expires_at = 1;
  return s;
}

class Harness {
 public:
  using SessionRead = base::Result<std::optional<product_auth::Session>>;

  // With `modules`, every module of the table and every service is a recording fake; without,
  // only the product session is read (the build as it is while those modules do not exist).
  explicit Harness(std::filesystem::path downloads = {}, bool modules = true)
      : shell(std::filesystem::path(), std::move(downloads)), application{shell, runtime, nullptr} {
    state = support::make_state({.runtime = &runtime});
    application.states.service = state;
    application.states.windows = windows;
    (void)shell.build_window(app_window("main"));
    install_session();
    // The shop's rows, kept without a handler until a test installs one.
    application.actions.add(service::kExecutorRows);
    application.actions.add(service::kDispatcherRows);
    if (modules) install_modules();
  }

  static platform::WindowSpec app_window(std::string label) {
    platform::WindowSpec window_spec;
    window_spec.label = std::move(label);
    window_spec.url = kAppUrl;
    window_spec.bridge = label == "main" || label.starts_with("chat-");
    window_spec.navigation_filter = [](std::string_view) { return true; };
    return window_spec;
  }

  // A detached window of `account` registered the way window_open would.
  std::string detached(const std::string& account, const std::string& session = "") {
    std::string label = "chat-" + account + "-" + session;
    auto window_spec = app_window(label);
    window_spec.on_destroyed = [w = windows, label] { w->remove(label); };
    (void)shell.build_window(std::move(window_spec));
    windows->insert(label, {account, session});
    return label;
  }

  base::Result<json> call(std::string_view action, json payload = json::object(),
                          std::string label = "main", std::string url = kAppUrl) {
    return app::request(application, app::Caller{std::move(label), std::move(url)}, action, payload);
  }

  // ---- what reached the handlers --------------------------------------------------------------
  std::vector<std::string> calls() {
    std::lock_guard l(mu);
    return calls_;
  }
  std::vector<app::OperationEvent> recorded() {
    std::lock_guard l(mu);
    return events_;
  }
  int nudges() { return nudges_.load(); }
  // workspace-changed payloads, as emitted.
  std::vector<std::string> changes() {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.name == "workspace-changed") out.push_back(e.payload);
    return out;
  }

  // The session reads answer these in turn; once used up, the last one again.
  void sessions(std::vector<SessionRead> reads) {
    std::lock_guard l(mu);
    session_reads_.assign(reads.begin(), reads.end());
  }
  void signed_in(const std::string& user = "u1") { sessions({std::optional(session_of(user))}); }
  void signed_out() { sessions({std::optional<product_auth::Session>()}); }
  int session_reads() { return reads_.load(); }

  // What every scripted handler answers.
  void answer(base::Result<json> result) {
    std::lock_guard l(mu);
    answer_ = std::move(result);
  }

  void note(std::string what) {
    std::lock_guard l(mu);
    calls_.push_back(std::move(what));
  }

  base::Result<json> scripted(std::string what) {
    note(std::move(what));
    steady += 42;  // every handler takes 42 ms on the router's clock
    std::lock_guard l(mu);
    return answer_;
  }

  fakes::Shell shell;
  base::Runtime runtime{2, 2};
  std::shared_ptr<service::State> state;
  std::shared_ptr<windows::Windows> windows = std::make_shared<windows::Windows>();
  app::Application application;
  std::atomic<std::int64_t> steady{1000};

 private:
  void install_session() {
    application.services.load_session = [this]() -> SessionRead {
      ++reads_;
      std::lock_guard l(mu);
      if (session_reads_.empty()) return std::optional(session_of("u1"));
      SessionRead r = session_reads_.front();
      if (session_reads_.size() > 1) session_reads_.pop_front();
      return r;
    };
  }

  void install_modules() {
    // Each module of the table answers through one recording handler, as it will once it exists.
    auto module = [this](std::string name) {
      return [this, name](const action::Call& c) -> action::Outcome {
        return scripted(name + " " + std::string(c.action));
      };
    };
    application.actions.add(telemetry::kRows, module("telemetry"));
    application.actions.add(updates::kRows, module("updates"));
    application.actions.add(marketing::kRows, module("marketing"));
    application.actions.add(cloud::kRows, module("cloud"));
    // The executor answers later, as the real one does once the operation lock is its.
    application.actions.add(service::kExecutorRows, [this](const action::Call& c, action::Done done) {
      done(scripted("service " + std::string(c.action)));
    });
    // The dispatcher writes its snapshot from the stored text: the answer comes as a written value.
    application.actions.add(service::kDispatcherRows, [this](const action::Call& c) -> action::Outcome {
      base::Result<json> answer = scripted("local " + std::string(c.action));
      if (c.action != "snapshot" || !answer.ok()) return answer;
      const std::string text = base::dump(*answer).value();
      return base::written_json(std::vector<std::uint8_t>(text.begin(), text.end()));
    });

    app::Services& s = application.services;
    s.product_auth = [this](std::string_view action, const json&) {
      return scripted("auth " + std::string(action));
    };
    s.record_operation_event = [this](const app::OperationEvent& e) {
      std::lock_guard l(mu);
      events_.push_back(e);
      return base::ok();
    };
    s.backup_status = [this] {
      note("backup_status");
      return json{{"running", false}};
    };
    s.run_backup_cycle = [this]() -> base::Result<json> {
      note("cycle");
      std::lock_guard l(mu);
      return answer_;
    };
    s.spawn_backup_cycle = [this] { ++nudges_; };
    s.community = [this](const std::optional<product_auth::Session>& session, std::string_view action,
                         const json&) {
      return scripted("community " + std::string(action) +
                      (session ? " as " + session->user_id : " anonymous"));
    };
    s.login_begin = [this](const std::string& name) { return scripted("login_begin " + name); };
    s.login_status = [this] { return scripted("login_status"); };
    s.login_cancel = [this] { return scripted("login_cancel"); };
    s.device_template = [] { return std::string_view("PK\x03\x04template"); };
    s.steady_ms = [this] { return steady.load(); };
  }

  std::mutex mu;
  std::vector<std::string> calls_;
  std::vector<app::OperationEvent> events_;
  std::deque<SessionRead> session_reads_;
  base::Result<json> answer_ = json{{"ok", true}};
  std::atomic<int> nudges_{0};
  std::atomic<int> reads_{0};
};

}  // namespace routertest
