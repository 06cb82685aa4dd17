// The backup pass at the grown sizes, its shops live, against a fake backend on loopback:
//   bench_backup SIZE RUNS     SIZE d1 (the demo workspace) or cN (N grown copies, see
//                              workspace_scale.hpp), every shop made live under "live-" ids
// After the first pass (everything uploaded) and a second (pulled back as agreed) it prints:
//   idle    RUNS passes with nothing changed (a quiet minute's pass): median wall and thread CPU
//   alone   draft_save every 5 ms for as long as a full pass takes, nothing else running:
//           median and max wall per call
//   during  the same while a pass that looks at every record (its mark forgotten) runs on
//           another thread: median and max wall per call, and the pass's wall
// e.g. build/bench/bench_backup d1 9; build/bench/bench_backup c4 9 (same run, with `uptime`)
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../live_scale.hpp"
#include "../workspace_scale.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "core/state.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/cloud/pass.hpp"
#include "maker/product_auth/session.hpp"
#include "net/http.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "store/workspace.hpp"
#include "support/state.hpp"

namespace {

namespace fs = std::filesystem;
using base::json;
using Clock = std::chrono::steady_clock;

int fail(const std::string& why) {
  std::fprintf(stderr, "bench_backup: %s\n", why.c_str());
  return 1;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The workspace of `copies` grown copies (0: the demo workspace alone) with every shop live:
// its rows written as the store's writer writes them, "demo-" ids and the demo mode renamed.
base::Status put_live_workspace(store::Connection& conn, int copies) {
  BASE_ASSIGN_OR_RETURN(std::unique_ptr<store::Connection> scratch, store::open_database(":memory:"));
  if (copies == 0) {
    BASE_TRY(store::seed_demo_workspace(*scratch));
  } else {
    BASE_TRY(bench::put_grown_workspace(*scratch, copies, base::now_ms()));
  }
  BASE_ASSIGN_OR_RETURN(auto q, scratch->query("SELECT kind,account,id,body FROM records ORDER BY rowid"));
  return store::with_transaction(conn, [&]() -> base::Status {
    for (;;) {
      BASE_ASSIGN_OR_RETURN(bool row, q.step());
      if (!row) return base::ok();
      std::string account(q.column_text(1)), id(q.column_text(2)), body(q.column_text(3));
      for (std::string* text : {&account, &id, &body}) bench::replace_all(*text, "demo-", "live-");
      bench::replace_all(body, R"("mode":"demo")", R"("mode":"live")");
      BASE_TRY(store::put_record_text(conn, q.column_text(0), account, id, body));
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: bench_backup d1|cN RUNS");
  const std::string size = argv[1];
  const int runs = std::max(1, std::atoi(argv[2]));
  const int copies = size == "d1" ? 0 : std::atoi(size.c_str() + 1);

  fakes::FakeMaker fake;
  const std::string user = "bench-backup";
  const fs::path path = fs::temp_directory_path() / ("bench-backup-" + base::uuid_v4() + ".sqlite3");
  auto keyring = std::make_shared<fakes::MemorySecretStore>();
  std::shared_ptr<service::State> state = support::make_state({.database = path.string(), .keyring = keyring});
  state->client = net::Client::create({}).value();
  const product_auth::Session session{fake.issue_token(user), user, base::now_ms() + 86'400'000, json::object()};
  if (!product_auth::save_session(*state, session).ok()) return fail("session");
  {
    auto db = state->db->lock();
    if (!workspace::switch_owner(db->conn(), user, {}).ok()) return fail("switch");
    if (base::Status s = put_live_workspace(db->conn(), copies); !s.ok()) return fail(s.error());
  }
  const auto pass = [&] { return cloud::sync_pass(fake.base_url(), *state, session); };
  const auto start = Clock::now();
  auto first = pass();
  if (!first.ok()) return fail("first pass: " + first.error());
  std::printf("%s: first pass uploaded %lld records in %.1f s\n", size.c_str(),
              static_cast<long long>(first->uploaded), ms_since(start) / 1000);
  if (!pass().ok()) return fail("second pass");

  std::vector<double> idle_wall, idle_cpu;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    auto r = pass();
    if (!r.ok() || r->uploaded != 0 || r->downloaded != 0) return fail("a quiet pass moved something");
    idle_cpu.push_back(thread_cpu_ms() - c0);
    idle_wall.push_back(ms_since(t0));
  }
  std::printf("%s idle pass: median wall %.2f ms, thread CPU %.2f ms (%d runs)\n", size.c_str(), median(idle_wall),
              median(idle_cpu), runs);

  // draft_save calls every 5 ms for `span` ms (or until `done`), each call's wall.
  const auto drafts = [&](double span, const std::atomic<bool>* done) {
    std::vector<double> calls;
    const auto t0 = Clock::now();
    for (int n = 0; done ? !done->load() : ms_since(t0) < span; ++n) {
      const auto c = Clock::now();
      auto saved = service::run_local_action(
          *state, "draft_save", {{"accountId", "live-studio"}, {"sessionId", "s1"}, {"text", "草稿" + std::to_string(n)}});
      if (!saved.ok()) {
        std::fprintf(stderr, "draft_save: %s\n", saved.error().c_str());
        std::exit(1);
      }
      calls.push_back(ms_since(c));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return calls;
  };
  const auto forget_mark = [&] {
    auto db = state->db->lock();
    (void)db->conn().exec("DELETE FROM user_sync_mark");
  };
  std::vector<double> during, pass_wall;
  std::vector<double> alone;
  for (int i = 0; i < std::max(1, runs / 3); ++i) {
    forget_mark();
    std::atomic<bool> done{false};
    double wall = 0;
    std::thread worker([&] {
      const auto t0 = Clock::now();
      auto r = pass();
      wall = ms_since(t0);
      if (!r.ok()) std::fprintf(stderr, "full pass: %s\n", r.error().c_str());
      done = true;
    });
    std::vector<double> calls = drafts(0, &done);
    worker.join();
    during.insert(during.end(), calls.begin(), calls.end());
    pass_wall.push_back(wall);
    // The drafts just saved go in a quiet pass, so each full pass starts alike.
    if (!pass().ok()) return fail("pass after drafts");
    std::vector<double> quiet = drafts(wall, nullptr);
    alone.insert(alone.end(), quiet.begin(), quiet.end());
    if (!pass().ok()) return fail("pass after drafts");
  }
  std::printf("%s draft_save alone: median %.2f ms, max %.2f ms (%zu calls)\n", size.c_str(), median(alone),
              largest(alone), alone.size());
  std::printf("%s draft_save during a full pass: median %.2f ms, max %.2f ms (%zu calls; pass median %.0f ms)\n",
              size.c_str(), median(during), largest(during), during.size(), median(pass_wall));
  state.reset();
  std::error_code ec;
  for (const char* side : {"", "-wal", "-shm"}) fs::remove(path.string() + side, ec);
  return 0;
}
