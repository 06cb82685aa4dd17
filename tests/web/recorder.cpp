// Records the core's answers for the page tests. Starts the application as a signed-in user
// would find it (the product session stored through the product session store, the demo
// workspace seeded under a fixed clock, in a temporary data directory, with a recording shell
// and an in-memory keyring), then replays every committed scenario through the real router and
// writes each answer or error text into the build tree, where the page tests read them.
//
//   web_recorder <scenario folder> <answer folder>
//
// A scenario is a JSON array of steps {label, action, payload} run in order from the main
// window; its answers are written as <answer folder>/<scenario name>.json, an array of
// {label, action, answer} or {label, action, error}. A step with `window` {accountId,
// sessionId} runs from that detached chat window (opened by an earlier `window_open` step)
// instead. A step with `since` (the label of an earlier `snapshot` step) sends that answer's
// revision as the payload's `since`, as a window holding it would. A scenario whose name begins
// "signed-out"
// runs against a second start of the application on its own data directory where nobody ever
// signed in.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/chat_windows.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/json_written.hpp"
#include "base/runtime.hpp"
#include "base/text.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "maker/product_auth/session.hpp"

namespace fs = std::filesystem;

namespace {

// 2026-03-02 10:00 at UTC+8: a Monday inside the demo workspace's booking weeks.
constexpr std::int64_t kFixedNow = 1'772'416'800'000;
constexpr const char* kUserId = "web-test-user";
constexpr const char* kAppUrl = "app://localhost/index.html";

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// One start of the application over `data`: what the setup hook builds, ready for requests.
struct Started {
  explicit Started(const fs::path& data, std::shared_ptr<fakes::MemorySecretStore> keyring)
      : shell(data), app{shell, runtime, std::move(keyring)} {
    // The maker's backend is a closed loopback port: no recorded answer ever reaches the network.
    app.maker.base_url = "http://127.0.0.1:9";
  }
  fakes::Shell shell;
  base::Runtime runtime{2, 2};
  app::Application app;
};

base::Status start(Started& started) {
  platform::WindowSpec main_window;
  main_window.label = "main";
  main_window.url = kAppUrl;
  main_window.navigation_filter = [](std::string_view) { return true; };
  BASE_TRY(started.shell.build_window(std::move(main_window)));
  return app::setup(started.app);
}

int fail(const std::string& what) {
  std::cerr << "web_recorder: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: web_recorder <scenario folder> <answer folder>");
  const fs::path scenarios = argv[1];
  const fs::path answers = argv[2];

  base::FixedClock clock(kFixedNow);
  base::ScopedClock fixed(clock);
  std::error_code ec;
  const fs::path root = fs::temp_directory_path() / ("web-recorder-" + std::to_string(::getpid()));
  fs::remove_all(root, ec);
  const fs::path data = root / "local.stallhand";
  auto keyring = std::make_shared<fakes::MemorySecretStore>();

  // First start: a new database; then the user signs in, which stores the session.
  {
    Started first(data, keyring);
    if (auto s = start(first); !s.ok()) return fail("first start: " + s.error());
    product_auth::Session session;
    session.token = "ls_" + std::string(43, 'w');
    session.user_id = kUserId;
    session.expires_at = kFixedNow + 30LL * 24 * 3600 * 1000;
    session.profile = base::json{{"id", kUserId}, {"nickname", "测试店主"}};
    if (auto s = product_auth::save_session(*first.app.states.service, session); !s.ok()) {
      return fail("storing the product session: " + s.error());
    }
  }

  // Second start: the stored session is restored and the workspace is the user's.
  Started started(data, keyring);
  if (auto s = start(started); !s.ok()) return fail("start: " + s.error());

  // Nobody signed in: the sign-in gate answers as the window finds it before a sign-in.
  Started signed_out(root / "signed-out" / "local.stallhand", std::make_shared<fakes::MemorySecretStore>());
  if (auto s = start(signed_out); !s.ok()) return fail("signed-out start: " + s.error());

  fs::create_directories(answers, ec);
  if (ec) return fail("cannot create " + answers.string());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(scenarios, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec) return fail("cannot read " + scenarios.string());
  std::sort(files.begin(), files.end());

  for (const fs::path& file : files) {
    std::string text;
    if (!read_file(file, text)) return fail("cannot read " + file.string());
    auto steps = base::parse(text);
    if (!steps.ok() || !steps->is_array()) return fail(file.string() + ": not a JSON array");
    base::json recorded = base::json::array();
    for (const base::json& step : *steps) {
      const std::string label(base::json_text(step, "label"));
      const std::string action(base::json_text(step, "action"));
      const base::json* payload = base::member(step, "payload");
      if (label.empty() || action.empty()) {
        return fail(file.string() + ": every step needs a label and an action");
      }
      const bool anonymous = file.filename().string().rfind("signed-out", 0) == 0;
      std::string caller = "main";
      if (const base::json* window = base::member(step, "window")) {
        caller = windows::chat_window_label(base::json_text(*window, "accountId"), base::json_text(*window, "sessionId"));
      }
      base::json sent = payload ? *payload : base::json::object();
      // A step may ask for the changes since an earlier answer of its scenario: "since" names
      // that step's label, whose revision goes into the payload as a window would send it.
      if (const std::string since(base::json_text(step, "since")); !since.empty()) {
        const base::json* revision = nullptr;
        for (const base::json& earlier : recorded) {
          if (base::json_text(earlier, "label") != since) continue;
          if (const base::json* answer = base::member(earlier, "answer")) revision = base::member(*answer, "revision");
        }
        if (revision == nullptr) return fail(file.string() + ": no revision recorded under " + since);
        sent["since"] = *revision;
      }
      auto answer = app::request(anonymous ? signed_out.app : started.app, app::Caller{caller, kAppUrl}, action, sent);
      base::json entry{{"label", label}, {"action", action}};
      // A large answer may come written already (the snapshot); it is read back into the tree
      // that holds every answer of the scenario.
      if (answer.ok()) answer = base::settled(std::move(*answer));
      if (answer.ok()) {
        entry["answer"] = *answer;
      } else {
        entry["error"] = answer.error();
      }
      recorded.push_back(std::move(entry));
    }
    auto out_text = base::dump(recorded);
    if (!out_text.ok()) return fail(file.string() + ": " + out_text.error());
    std::ofstream out(answers / file.filename(), std::ios::binary | std::ios::trunc);
    out << *out_text << "\n";
    if (!out) return fail("cannot write " + (answers / file.filename()).string());
  }
  fs::remove_all(root, ec);
  return 0;
}
