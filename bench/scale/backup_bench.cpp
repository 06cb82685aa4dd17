// The backup pass at the grown sizes, its shops live, against a fake backend on loopback:
//   bench_backup SIZE RUNS [SIZE2]   SIZE d1 (the demo workspace) or cN (N grown copies, see
//                              workspace_scale.hpp), every shop made live under "live-" ids;
//                              with SIZE2, a second workspace whose quiet passes alternate with
//                              the first's, and their ratio pair by pair
// The first pass uploads everything while draft_save is called every 5 ms beside it; it prints
// that pass's wall and thread CPU, the ratio of its CPU to a whole snapshot read of the same
// workspace (median of 5, thread CPU), and during it how long the store lock took to come and each
// draft_save's wall (median and max); what a bare request of the workspace's mean record size
// costs the thread right after (the floor of one request per record) and the first pass's CPU
// beyond its requests against the snapshot read; and the plan of every record alone; then the
// 99th percentiles of the lock's waits and of draft_save during the first pass, beside draft_save
// alone for as long as that pass took (what the disk gives a commit with nothing else running);
// with SIZE2, the two first passes' CPU ratio. After a second pass (the drafts) and a third (pulled
// back as agreed) it prints:
//   idle    RUNS passes with nothing changed (a quiet minute's pass): median wall and thread CPU
//   alone   draft_save every 5 ms for as long as a full pass takes, nothing else running:
//           median and max wall per call
//   during  the same while a pass that looks at every record (its mark forgotten) runs on
//           another thread: median and max wall per call, and the pass's wall
// e.g. build/bench/bench_backup c4 21 d1 (with `uptime`)
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../live_scale.hpp"
#include "../figure.hpp"
#include "../workspace_scale.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "core/state.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "maker/cloud/gather.hpp"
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

double percentile(std::vector<double> v, int p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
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

// draft_save calls every 5 ms on `state` for `span` ms (or until `done`), each call's wall; with
// `waits`, also how long the store lock took to come before each call (taken and let go).
std::vector<double> draft_calls(service::State& state, double span, const std::atomic<bool>* done,
                                std::vector<double>* waits = nullptr) {
  std::vector<double> calls;
  const auto t0 = Clock::now();
  for (int n = 0; done ? !done->load() : ms_since(t0) < span; ++n) {
    if (waits) {
      const auto w = Clock::now();
      (void)service::lock_database(state);
      waits->push_back(ms_since(w));
    }
    const auto c = Clock::now();
    auto saved = service::run_local_action(
        state, "draft_save", {{"accountId", "live-studio"}, {"sessionId", "s1"}, {"text", "草稿" + std::to_string(n)}});
    if (!saved.ok()) {
      std::fprintf(stderr, "draft_save: %s\n", saved.error().c_str());
      std::exit(1);
    }
    calls.push_back(ms_since(c));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return calls;
}

// One signed-in workspace of the given size on its own database file, synced once (everything
// uploaded, draft_save called beside it), then twice more (the drafts, then pulled back as
// agreed).
struct Bed {
  std::string size;
  fs::path path = fs::temp_directory_path() / ("bench-backup-" + base::uuid_v4() + ".sqlite3");
  std::shared_ptr<service::State> state;
  product_auth::Session session;
  fakes::FakeMaker* fake = nullptr;
  double first_cpu = 0;
  std::int64_t first_uploaded = 0;
  double snapshot_ms = 0;

  base::Result<cloud::PassResult> pass() const { return cloud::sync_pass(fake->base_url(), *state, session); }

  base::Status set_up(fakes::FakeMaker& maker, const std::string& name, const std::string& user) {
    size = name;
    fake = &maker;
    const int copies = size == "d1" ? 0 : std::atoi(size.c_str() + 1);
    state = support::make_state({.database = path.string(), .keyring = std::make_shared<fakes::MemorySecretStore>()});
    state->client = net::Client::create({}).value();
    session = {maker.issue_token(user), user, base::now_ms() + 86'400'000, json::object()};
    BASE_TRY(product_auth::save_session(*state, session));
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, state->db->lock());
      BASE_ASSIGN_OR_RETURN(bool switched, workspace::switch_owner(db.conn(), user, {}));
      (void)switched;
      BASE_TRY(put_live_workspace(db.conn(), copies));
    }
    std::vector<double> snapshot_cpu;
    std::thread reader([&] {
      for (int i = 0; i < 5; ++i) {
        const double c0 = thread_cpu_ms();
        if (!service::snapshot(*state, std::nullopt).ok()) return;
        snapshot_cpu.push_back(thread_cpu_ms() - c0);
      }
    });
    reader.join();
    if (snapshot_cpu.size() != 5) return base::fail("whole snapshot read failed");

    std::atomic<bool> done{false};
    base::Result<cloud::PassResult> first = base::fail("not run");
    double wall = 0;
    std::thread worker([&] {
      const auto t0 = Clock::now();
      const double c0 = thread_cpu_ms();
      first = pass();
      first_cpu = thread_cpu_ms() - c0;
      wall = ms_since(t0);
      done = true;
    });
    std::vector<double> waits;
    std::vector<double> calls = draft_calls(*state, 0, &done, &waits);
    worker.join();
    if (!first.ok()) return first.take_error();
    std::printf("%s: first pass uploaded %lld records: wall %.1f s, thread CPU %.2f s = %.2fx a whole snapshot "
                "read (%.1f ms); during it the store lock came in median %.2f ms, max %.2f ms, and draft_save "
                "took median %.2f ms, max %.2f ms (%zu calls)\n",
                size.c_str(), static_cast<long long>(first->uploaded), wall / 1000, first_cpu / 1000,
                first_cpu / median(snapshot_cpu), median(snapshot_cpu), median(waits), largest(waits), median(calls),
                largest(calls), calls.size());
    bench::figure("first backup pass at " + size + ", longest draft_save beside it", bench::ms(largest(calls)),
                  "100 ms");
    bench::figure("first backup pass at " + size + ", longest wait for the store lock", bench::ms(largest(waits)),
                  "50 ms");
    first_uploaded = first->uploaded;
    snapshot_ms = median(snapshot_cpu);
    BASE_TRY(bare_requests());
    BASE_TRY(whole_plan(snapshot_ms));
    beside_and_alone(calls, waits, wall);
    BASE_TRY(pass());
    BASE_TRY(pass());
    return base::ok();
  }
  // What the first pass's requests alone cost its thread, measured right after it: PUTs of bodies
  // of the workspace's mean record size, one after another to the same backend and user (its
  // store as large as during the pass), each answer's version read as the pass reads it; then
  // (not measured) each deleted again, which the next pass pulls and settles. Prints thread CPU
  // per request, and the first pass's CPU beyond that many requests against a whole snapshot read.
  base::Status bare_requests() const {
    const std::int64_t count = first_uploaded;
    const double pass_ms = first_cpu;
    std::int64_t mean = 0;
    {
      BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, state->db->lock());
      BASE_ASSIGN_OR_RETURN(auto q, db->query("SELECT CAST(avg(length(body)) AS INTEGER) FROM records"));
      BASE_ASSIGN_OR_RETURN(bool row, q.step());
      if (row) mean = q.column_int64(0);
    }
    const std::string& token = session.token;
    const std::string filler(static_cast<std::size_t>(std::max<std::int64_t>(0, mean - 40)), 'x');
    constexpr int kRequests = 3000;
    std::vector<std::pair<std::string, std::string>> requests;
    for (int i = 0; i < kRequests; ++i) {
      const std::string id = size + "-r" + std::to_string(i);
      json body = {{"data", {{"accountId", "live-bare"}, {"id", id}, {"text", filler}}}, {"expectedVersion", 0}};
      requests.emplace_back(fake->base_url() + "/v1/accounts/live-bare/rules/" + id, body.dump());
    }
    double cpu = 0;
    base::Status status = base::ok();
    std::thread sender([&] {
      const double c0 = thread_cpu_ms();
      for (auto& [url, body] : requests) {
        auto answer = cloud::send_request_text(*state->client, "PUT", url, token, std::move(body));
        if (!answer.ok()) {
          status = answer.take_error();
          break;
        }
        auto version = base::int_at(answer->body, {"record", "version"});
        if (!version.ok() || !*version) {
          status = base::fail("bare request: no version in the answer");
          break;
        }
      }
      cpu = thread_cpu_ms() - c0;
    });
    sender.join();
    BASE_TRY(std::move(status));
    for (int i = 0; i < kRequests; ++i) {
      const std::string id = size + "-r" + std::to_string(i);
      auto answer = cloud::send_request(*state->client, "DELETE",
                                        fake->base_url() + "/v1/accounts/live-bare/rules/" + id, token,
                                        R"({"data":null,"expectedVersion":1})");
      if (!answer.ok()) return answer.take_error();
      if (answer->status != 200) return base::fail("bare request: the delete was refused");
    }
    const double each = cpu / kRequests;
    const double rest = pass_ms - each * static_cast<double>(count);
    std::printf("%s: a bare request (%lld-byte record) costs the thread %.1f us of CPU, %lld of them %.2f s; the "
                "first pass beyond its requests %.2f s = %.2fx a whole snapshot read\n",
                size.c_str(), static_cast<long long>(mean), each * 1000, static_cast<long long>(count),
                each * static_cast<double>(count) / 1000, rest / 1000, rest / snapshot_ms);
    return base::ok();
  }

  // The tails during the first pass, and draft_save alone for as long: a draft_save's own commit
  // waits for the disk, so its slowest calls with nothing beside it bound what a pass can give.
  void beside_and_alone(const std::vector<double>& calls, const std::vector<double>& waits, double wall) const {
    const std::vector<double> alone = draft_calls(*state, wall, nullptr);
    std::printf("%s: during the first pass the store lock came in p99 %.2f ms and draft_save took p99 %.2f ms; "
                "draft_save alone for as long: median %.2f ms, p99 %.2f ms, max %.2f ms (%zu calls)\n",
                size.c_str(), percentile(waits, 99), percentile(calls, 99), median(alone), percentile(alone, 99),
                largest(alone), alone.size());
  }

  // The first pass's plan alone (every record looked at): thread CPU, median of 3.
  base::Status whole_plan(double snapshot_ms) const {
    std::vector<double> cpu;
    base::Status status = base::ok();
    std::thread planner([&] {
      for (int i = 0; i < 3 && status.ok(); ++i) {
        {
          auto db = state->db->lock();
          if (db.ok()) (void)db->conn().exec("DELETE FROM user_sync_mark");
        }
        const double c0 = thread_cpu_ms();
        auto plan = cloud::gather_upload_plan(*state, session.user_id);
        cpu.push_back(thread_cpu_ms() - c0);
        if (!plan.ok()) status = plan.take_error();
      }
    });
    planner.join();
    BASE_TRY(std::move(status));
    std::printf("%s: the plan of every record alone: thread CPU %.1f ms = %.2fx a whole snapshot read\n",
                size.c_str(), median(cpu), median(cpu) / snapshot_ms);
    return base::ok();
  }

  ~Bed() {
    state.reset();
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm"}) fs::remove(path.string() + side, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return fail("usage: bench_backup d1|cN RUNS [d1|cN beside it]");
  const int runs = std::max(1, std::atoi(argv[2]));
  fakes::FakeMaker fake;
  Bed bed;
  if (base::Status s = bed.set_up(fake, argv[1], "bench-backup"); !s.ok()) return fail(s.error());
  // A second size beside it: their quiet passes then alternate, a pair at a time.
  std::optional<Bed> beside;
  if (argc > 3) {
    beside.emplace();
    if (base::Status s = beside->set_up(fake, argv[3], "bench-beside"); !s.ok()) return fail(s.error());
    std::printf("first pass CPU %s/%s: %.2fx\n", bed.size.c_str(), beside->size.c_str(),
                bed.first_cpu / beside->first_cpu);
    bench::figure("first backup pass CPU, " + bed.size + " / " + beside->size,
                  bench::times(bed.first_cpu, beside->first_cpu), "5x");
  }
  const std::string& size = bed.size;
  const std::shared_ptr<service::State>& state = bed.state;
  const auto pass = [&] { return bed.pass(); };

  std::vector<double> idle_wall, idle_cpu, beside_wall, beside_cpu;
  const auto quiet = [](const Bed& b, std::vector<double>& wall, std::vector<double>& cpu) {
    const auto t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    auto r = b.pass();
    if (!r.ok() || r->uploaded != 0 || r->downloaded != 0) return false;
    cpu.push_back(thread_cpu_ms() - c0);
    wall.push_back(ms_since(t0));
    return true;
  };
  for (int i = 0; i < runs; ++i) {
    if (!quiet(bed, idle_wall, idle_cpu)) return fail("a quiet pass moved something");
    if (beside && !quiet(*beside, beside_wall, beside_cpu)) return fail("a quiet pass moved something");
  }
  std::printf("%s idle pass: median wall %.2f ms, thread CPU %.2f ms (%d runs)\n", size.c_str(), median(idle_wall),
              median(idle_cpu), runs);
  if (beside) {
    std::vector<double> wall_ratio, cpu_ratio;
    for (int i = 0; i < runs; ++i) {
      wall_ratio.push_back(idle_wall[i] / beside_wall[i]);
      cpu_ratio.push_back(idle_cpu[i] / beside_cpu[i]);
    }
    std::printf("%s idle pass: median wall %.2f ms, thread CPU %.2f ms; %s/%s pair by pair: wall %.2fx, CPU %.2fx\n",
                beside->size.c_str(), median(beside_wall), median(beside_cpu), size.c_str(), beside->size.c_str(),
                median(wall_ratio), median(cpu_ratio));
    beside.reset();
  }

  const auto drafts = [&](double span, const std::atomic<bool>* done) { return draft_calls(*state, span, done); };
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
  return 0;
}
