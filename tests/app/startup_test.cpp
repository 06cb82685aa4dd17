#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <sstream>

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "build_paths.hpp"
#include "fakes/fake_maker.hpp"
#include "fakes/secret_store.hpp"
#include "fakes/shell.hpp"
#include "support/temp_dir.hpp"
#include "market/accounts.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"
#include "base/json_written.hpp"
#include "shop/dispatcher/dispatcher.hpp"

namespace fs = std::filesystem;

namespace {

using support::TempDir;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

struct Outcome {
  std::optional<int> code;
  std::string out, err;
};

Outcome run(std::vector<std::string> args) {
  std::ostringstream out, err;
  Outcome r;
  app::OneShotSettings settings{.keyring = std::make_shared<fakes::MemorySecretStore>()};
  r.code = app::run_command_line(args, out, err, settings);
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace

TEST(CommandLine, ModesAndTheirChecks) {
  TempDir dir;
  const std::string empty_dir = dir.path().string();
  TempDir with_db;
  std::ofstream(with_db.path() / "assistant.sqlite3") << "";
  const std::string db_dir = with_db.path().string();

  struct Case {
    std::vector<std::string> args;
    std::optional<int> code;
    const char* err;
  } cases[] = {
      // Window mode: no argument, another first argument, or a flag in another place.
      {{"stallhand"}, std::nullopt, ""},
      {{"stallhand", "--help"}, std::nullopt, ""},
      {{"stallhand", "--SEED-DEMO-ONCE", db_dir}, std::nullopt, ""},
      {{"stallhand", "--seed-demo-once=x"}, std::nullopt, ""},
      {{"stallhand", db_dir, "--seed-demo-once"}, std::nullopt, ""},
      // The one-shot modes check their directory argument and the database first.
      {{"stallhand", "--seed-demo-once"}, 1, "请指定本机数据目录\n"},
      {{"stallhand", "--cloud-backup-once"}, 1, "请指定本机数据目录\n"},
      {{"stallhand", "--seed-demo-once", empty_dir}, 1, "数据库不存在\n"},
      {{"stallhand", "--cloud-backup-once", empty_dir}, 1, "本机数据库不存在\n"},
      {{"stallhand", "--seed-demo-once", empty_dir + "/missing/deeper"}, 1, "数据库不存在\n"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The checks never create anything.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));

  // The demo upgrade runs on the database that is there (a third argument is ignored).
  Outcome seeded = run({"stallhand", "--seed-demo-once", db_dir, "extra"});
  EXPECT_EQ(seeded.code, 0);
  EXPECT_EQ(seeded.out, "演示空间已升级\n");
  EXPECT_EQ(seeded.err, "");
}

TEST(CommandLine, ARelativeDirectoryIsReadFromTheWorkingDirectory) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  Outcome missing = run({"stallhand", "--cloud-backup-once", "data"});
  std::ofstream("data/assistant.sqlite3") << "";
  Outcome present = run({"stallhand", "--cloud-backup-once", "data"});
  fs::current_path(before);
  EXPECT_EQ(missing.err, "本机数据库不存在\n");
  // Found and backed up: without a product session the cycle is skipped.
  EXPECT_EQ(present.err, "");
  EXPECT_EQ(present.out, "{\"skipped\":true}\n");
  EXPECT_EQ(present.code, 0);
}

TEST(Setup, CreatesTheDataDirectoryOwnerOnlyAndRegistersTheStates) {
  TempDir root;
  const fs::path data = root.path() / "share" / "local.stallhand";
  fakes::Shell shell(data);
  base::Runtime runtime(1, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  ASSERT_TRUE(app::setup(application).ok());
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_EQ(mode_of(data), 0700u);
  ASSERT_TRUE(application.states.windows);
  ASSERT_TRUE(application.states.service);
  ASSERT_TRUE(application.states.service->client);
  EXPECT_EQ(application.states.service->client->settings().user_agent, net::kDesktopUserAgent);
  EXPECT_EQ(application.states.service->client->settings().timeout_ms, 20000);
  EXPECT_EQ(application.states.windows->size(), 0u);
  // The database opened there, owner only, on the one connection the state now holds.
  EXPECT_EQ(mode_of(data / "assistant.sqlite3"), 0600u);
  ASSERT_TRUE(application.states.service->db);
  EXPECT_TRUE(application.states.service->vault);
  auto guard = application.states.service->db->lock();
  ASSERT_TRUE(guard.ok());
  // The demo workspace was seeded on the way.
  auto accounts = store::list_records(guard->conn(), "accounts");
  ASSERT_TRUE(accounts.ok());
  EXPECT_FALSE(accounts->empty());
  EXPECT_EQ(store::read_meta(guard->conn(), "seed").value(), std::optional<std::string>("1"));
}

TEST(Setup, TheDeviceTemplateIsTheCommittedWorkbookByteForByte) {
  std::ifstream in(fs::path(STALLHAND_SOURCE_DIR) / "public" / "templates" / "device-import.xlsx",
                   std::ios::binary);
  const std::string committed((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(committed.size(), 100000u);
  EXPECT_EQ(app::embedded_device_template(), committed);
  // Decompressed once: the same bytes in the same place on every call.
  EXPECT_EQ(app::embedded_device_template().data(), app::embedded_device_template().data());

  TempDir root;
  fakes::Shell shell(root.path() / "data");
  base::Runtime runtime(1, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  ASSERT_TRUE(app::setup(application).ok());
  ASSERT_TRUE(application.services.device_template);
  EXPECT_EQ(application.services.device_template(), committed);
}

TEST(Setup, NarrowsAnExistingDirectoryAtEveryStart) {
  TempDir root;
  const fs::path data = root.path() / "local.stallhand";
  fs::create_directories(data);
  ::chmod(data.c_str(), 0755);
  std::ofstream(data / "keep.txt") << "kept";
  fakes::Shell shell(data);
  base::Runtime runtime(1, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  ASSERT_TRUE(app::setup(application).ok());
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_TRUE(fs::exists(data / "keep.txt"));
}

TEST(Setup, StopsAtTheFirstFailingStep) {
  TempDir root;
  base::Runtime runtime(1, 1);
  {
    // The shell cannot name the directory.
    fakes::Shell shell(root.path() / "d");
    shell.fail("data_dir");
    app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
    auto status = app::setup(application);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "无法确定本机数据目录");
    EXPECT_FALSE(application.states.service);
    EXPECT_FALSE(fs::exists(root.path() / "d"));
  }
  {
    // A file stands where a parent directory should be.
    std::ofstream(root.path() / "file") << "x";
    fakes::Shell shell(root.path() / "file" / "local.stallhand");
    app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
    auto status = app::setup(application);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().rfind("无法创建本机数据目录：", 0), 0u) << status.error();
    EXPECT_FALSE(application.states.windows);
    EXPECT_FALSE(application.states.service);
  }
  {
    // Something that is not a database file stands where the database belongs.
    fs::create_directories(root.path() / "odd" / "assistant.sqlite3");
    fakes::Shell shell(root.path() / "odd");
    app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
    EXPECT_FALSE(app::setup(application).ok());
    EXPECT_FALSE(application.states.service);
  }
}

TEST(Setup, AKeyringOutOfReachNeitherStopsStartUpNorEndsASession) {
  using Mode = fakes::MemorySecretStore::Mode;
  struct Case {
    const char* what;
    std::int64_t expires_at;
    Mode mode;
  } cases[] = {
      // The token of a live session is in the keyring: without it the session cannot be used in
      // this run, but the program starts, nobody is signed out, and the gate says why.
      {"live session, locked keyring", 4102444800000, Mode::locked},
      {"live session, unreachable keyring", 4102444800000, Mode::unreachable},
      // A session that has ended is cleared without its token.
      {"ended session, locked keyring", 1700000000000, Mode::locked},
      {"ended session, unreachable keyring", 1700000000000, Mode::unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path data = root.path() / "local.stallhand";
    fs::create_directories(data);
    fakes::FakeMaker maker;
    auto keyring = std::make_shared<fakes::MemorySecretStore>();
    {
      // An earlier run left user u1 signed in, the token in the keyring.
      auto conn = store::open_database((data / "assistant.sqlite3").string());
      ASSERT_TRUE(conn.ok());
      ASSERT_TRUE(workspace::switch_owner(**conn, "u1", {}).ok());
      ASSERT_TRUE((*conn)->exec("INSERT INTO product_session VALUES(1,'','u1'," +
                                std::to_string(c.expires_at) + ")")
                      .ok());
      keyring->put("product-session", maker.issue_token("u1"));
    }
    keyring->set_mode(c.mode);
    keyring->clear_calls();
    fakes::Shell shell(data);
    base::Runtime runtime(2, 1);
    app::Application application{shell, runtime, keyring};
    application.maker = maker.config();
    auto status = app::setup(application);
    const bool ended = c.expires_at < base::now_ms();
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_TRUE(application.states.service);
    ASSERT_TRUE(application.states.windows);
    auto call = [&](std::string_view action) {
      return app::request(application, app::Caller{"main", std::string(app::kIndexUrl)}, action,
                          base::json::object());
    };
    if (!ended) {
      // The gate answers with the keyring's text, for the status the page asks first and for a
      // workspace action alike.
      const std::string_view text = c.mode == Mode::locked ? platform::kKeyringLocked : platform::kKeyringUnavailable;
      for (const char* action : {"app_auth_status", "app_event"}) {
        auto gated = call(action);
        ASSERT_FALSE(gated.ok()) << action;
        EXPECT_EQ(gated.error(), text) << action;
      }
    } else {
      // The token was never asked for; only its deletion was tried.
      for (const auto& call : keyring->calls()) EXPECT_FALSE(call.starts_with("read:")) << call;
    }
    {
      auto guard = application.states.service->db->lock();
      ASSERT_TRUE(guard.ok());
      auto sessions = guard->conn().query_once("SELECT count(*) FROM product_session");
      ASSERT_TRUE(sessions.ok() && sessions->step().value_or(false));
      EXPECT_EQ(sessions->column_int64(0), ended ? 0 : 1);
      EXPECT_EQ(workspace::load_owner(guard->conn()).value(), std::optional<std::string>(ended ? "" : "u1"));
    }
    if (!ended) {
      // The next status (or sign-in start) asks the keyring again; once it answers, the session is
      // the user's again.
      keyring->set_mode(Mode::available);
      auto back = call(c.mode == Mode::locked ? "app_auth_start" : "app_auth_status");
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(back->value("connected", false), true);
      EXPECT_EQ((*back)["user"]["id"], "u1");
    }
  }
}

TEST(Setup, AKeyringOutOfReachLeavesSealedJarsToTheirOwnReads) {
  TempDir root;
  const fs::path data = root.path() / "local.stallhand";
  fs::create_directories(data);
  auto keyring = std::make_shared<fakes::MemorySecretStore>();
  const store::Cookies jar = {{"_m_h5_tk", "tk_1"}, {"cookie2", "c"}, {"unb", "3300"}};
  {
    // An earlier run: a shop of user u2, parked when u2 signed out, and a shop of the signed-out
    // workspace, both with sealed jars.
    auto conn = store::open_database((data / "assistant.sqlite3").string());
    ASSERT_TRUE(conn.ok());
    auto vault = std::make_shared<store::KeyringVault>(keyring);
    ASSERT_TRUE(vault->load_key(true).ok());
    store::Connection& c = **conn;
    ASSERT_TRUE(workspace::switch_owner(c, "u2", {}).ok());
    ASSERT_TRUE(store::save_credentials(c, vault.get(), "live-4400", {{"_m_h5_tk", "k"}, {"cookie2", "c"}, {"unb", "4400"}}).ok());
    ASSERT_TRUE(workspace::switch_owner(c, "", {}).ok());
    ASSERT_TRUE(store::save_credentials(c, vault.get(), "live-3300", jar).ok());
    ASSERT_TRUE(store::put_record(c, "accounts", "live-3300", "live-3300",
                                  base::json{{"accountId", "live-3300"}, {"id", "live-3300"}})
                    .ok());
  }
  keyring->set_mode(fakes::MemorySecretStore::Mode::unreachable);
  fakes::Shell shell(data);
  base::Runtime runtime(1, 1);
  app::Application application{shell, runtime, keyring};
  auto status = app::setup(application);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(application.states.service);
  {
    // Local and demo data are there.
    auto guard = application.states.service->db->lock();
    ASSERT_TRUE(guard.ok());
    auto accounts = store::list_records(guard->conn(), "accounts");
    ASSERT_TRUE(accounts.ok());
    EXPECT_GT(accounts->size(), 1u);
  }
  // The shop's jar is what needs the keyring, and its read says so.
  auto read = service::load_cookies(*application.states.service, "live-3300");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), platform::kKeyringUnavailable);
  EXPECT_EQ(read.kind(), base::ErrorKind::keyring_unavailable);
  // Once the keyring answers, the same read opens it.
  keyring->set_mode(fakes::MemorySecretStore::Mode::available);
  auto again = service::load_cookies(*application.states.service, "live-3300");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, jar);
}

namespace {

// A shell whose answer to "where is the data directory" waits for the test's go, so that a
// request can arrive while setup is still under way.
class HeldShell : public fakes::Shell {
 public:
  using fakes::Shell::Shell;
  void release() { go_.set_value(); }
  base::Result<fs::path> app_data_dir() override {
    released_.wait();
    return fakes::Shell::app_data_dir();
  }

 private:
  std::promise<void> go_;
  std::shared_future<void> released_ = go_.get_future().share();
};

// Sends `window_context` from the main window; the future holds the answer.
std::future<base::Result<base::json>> ask_window_context(app::Application& application) {
  auto answer = std::make_shared<std::promise<base::Result<base::json>>>();
  auto future = answer->get_future();
  bool taken = app::invoke_handler(
      application,
      {"main", "app://localhost/index.html", "request",
       {{"action", "window_context"}, {"payload", base::json::object()}}},
      [answer](base::Result<base::json> r) { answer->set_value(std::move(r)); });
  EXPECT_TRUE(taken);
  return future;
}

}  // namespace

TEST(Setup, RunsBesideTheLoopAndRequestsWaitUntilItHasFinished) {
  using namespace std::chrono_literals;
  TempDir root;
  HeldShell shell(root.path() / "local.stallhand");
  base::Runtime runtime(2, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  std::promise<std::string> failure;
  std::thread setup = app::start_setup(
      application, [&](const base::Error& error) { failure.set_value(error.text); });

  // Two requests arrive before the states exist: neither is refused, both wait.
  auto first = ask_window_context(application);
  auto second = ask_window_context(application);
  EXPECT_EQ(first.wait_for(200ms), std::future_status::timeout);
  EXPECT_FALSE(application.states.service);

  shell.release();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  setup.join();
  for (auto* answer : {&first, &second}) {
    auto result = answer->get();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, base::json(nullptr));  // the main window has no detached context
  }
  // Later requests run at once.
  auto later = ask_window_context(application);
  ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(later.get().ok());
}

TEST(Setup, AFailureBesideTheLoopIsReportedAndNoRequestRuns) {
  using namespace std::chrono_literals;
  TempDir root;
  fakes::Shell shell(root.path() / "d");
  shell.fail("data_dir");
  base::Runtime runtime(2, 1);
  app::Application application{shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  std::promise<std::string> failure;
  auto failed = failure.get_future();
  std::thread setup = app::start_setup(
      application, [&](const base::Error& error) { failure.set_value(error.text); });
  auto waiting = ask_window_context(application);
  ASSERT_EQ(failed.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(failed.get(), "无法确定本机数据目录");
  setup.join();
  // The process stops on the failure: the request never ran against missing states.
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  runtime.stop();
}

namespace {

// Sends `action` from the main window; the future holds the answer.
std::future<base::Result<base::json>> ask(app::Application& application, const std::string& action) {
  auto answer = std::make_shared<std::promise<base::Result<base::json>>>();
  auto future = answer->get_future();
  EXPECT_TRUE(app::invoke_handler(application,
                                  {"main", "app://localhost/index.html", "request",
                                   {{"action", action}, {"payload", base::json::object()}}},
                                  [answer](base::Result<base::json> r) { answer->set_value(std::move(r)); }));
  return future;
}

// The records of each kind the whole workspace answer holds.
std::map<std::string, std::size_t> snapshot_counts(const service::State& state) {
  std::map<std::string, std::size_t> counts;
  auto snapshot = service::run_local_action(state, "snapshot", base::json::object());
  if (!snapshot.ok()) {
    ADD_FAILURE() << snapshot.error();
    return counts;
  }
  const base::json whole = base::settled(std::move(*snapshot)).value();
  for (const char* kind : {"accounts", "items", "orders", "rentalDevices", "rentals"}) counts[kind] = whole[kind].size();
  return counts;
}

}  // namespace

// The store steps begun as the process starts, before the shell exists: the page's first requests,
// made at once, get their answers, and then the workspace is the seeded one, whole, every booking
// with its device rows.
TEST(Setup, TheStoreBegunBeforeTheShellIsTheOneTheFirstRequestsMeet) {
  using namespace std::chrono_literals;
  TempDir root;
  const fs::path data = root.path() / "local.stallhand";
  auto keyring = std::make_shared<fakes::MemorySecretStore>();
  app::EarlyStore early(data, keyring);
  HeldShell shell(data);
  base::Runtime runtime(2, 1);
  app::Application application{shell, runtime, keyring};
  std::promise<std::string> failure;
  std::thread setup = app::start_setup(
      application, [&](const base::Error& error) { failure.set_value(error.text); }, &early);
  auto status = ask(application, "app_auth_status");
  auto context = ask(application, "window_context");
  shell.release();
  ASSERT_EQ(status.wait_for(30s), std::future_status::ready);
  ASSERT_EQ(context.wait_for(30s), std::future_status::ready);
  setup.join();
  auto signed_out = status.get();
  ASSERT_TRUE(signed_out.ok()) << signed_out.error();
  EXPECT_EQ((*signed_out)["connected"], false);
  EXPECT_TRUE(context.get().ok());

  const std::map<std::string, std::size_t> seeded = {
      {"accounts", 6}, {"items", 30}, {"orders", 3605}, {"rentalDevices", 1200}, {"rentals", 3600}};
  EXPECT_EQ(snapshot_counts(*application.states.service), seeded);
  auto guard = application.states.service->db->lock();
  ASSERT_TRUE(guard.ok());
  auto rows = guard->conn().query_once("SELECT count(*) FROM device_bookings").value();
  ASSERT_TRUE(rows.step().value());
  EXPECT_EQ(rows.column_int64(0), 3600);
}

// A shell that names another directory than the one the early steps were begun on gets its own,
// prepared by the hook; early steps that fail stop the start as a failing hook does.
TEST(Setup, TheStoreBegunBeforeTheShellAnswersOnlyForItsDirectory) {
  using namespace std::chrono_literals;
  TempDir root;
  base::Runtime runtime(2, 1);
  auto keyring = std::make_shared<fakes::MemorySecretStore>();
  {
    app::EarlyStore early(root.path() / "early", keyring);
    fakes::Shell shell(root.path() / "named");
    app::Application application{shell, runtime, keyring};
    ASSERT_TRUE(app::setup(application, {}, &early).ok());
    EXPECT_TRUE(fs::exists(root.path() / "named" / "assistant.sqlite3"));
    EXPECT_EQ(snapshot_counts(*application.states.service)["rentals"], 3600u);
  }
  {
    // Something that is not a database file stands where the database belongs.
    fs::create_directories(root.path() / "odd" / "assistant.sqlite3");
    app::EarlyStore early(root.path() / "odd", keyring);
    fakes::Shell shell(root.path() / "odd");
    app::Application application{shell, runtime, keyring};
    std::promise<std::string> failure;
    auto failed = failure.get_future();
    std::thread setup = app::start_setup(
        application, [&](const base::Error& error) { failure.set_value(error.text); }, &early);
    auto waiting = ask(application, "window_context");
    ASSERT_EQ(failed.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(failed.get().empty());
    setup.join();
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(application.states.service);
  }
  runtime.stop();
}

TEST(Setup, OlderKeyringItemsAreReadThroughTheApplicationsKeyring) {
  TempDir root;
  const fs::path data = root.path() / "local.stallhand";
  // A shop whose login an earlier release kept in the keyring, under the shop's id.
  auto keyring = std::make_shared<fakes::MemorySecretStore>();
  keyring->put("live-5500", R"({"_m_h5_tk":"k_1","cookie2":"c","unb":"5500"})");
  fakes::Shell shell(data);
  base::Runtime runtime(1, 1);
  app::Application application{shell, runtime, keyring};
  ASSERT_TRUE(app::setup(application).ok());
  const service::State& state = *application.states.service;
  {
    auto guard = service::lock_database(state);
    ASSERT_TRUE(guard.ok());
    ASSERT_TRUE(store::put_record(guard->conn(), "accounts", "live-5500", "live-5500",
                                  {{"id", "live-5500"}, {"mode", "live"}}).ok());
  }
  auto jar = service::load_cookies(state, "live-5500");
  ASSERT_TRUE(jar.ok()) << jar.error();
  EXPECT_EQ(jar->at("cookie2"), "c");
  // Copied into its row on the way, sealed; the keyring item stays as it was.
  auto guard = service::lock_database(state);
  auto rows = store::read_credential_rows(guard->conn());
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].stored.starts_with("sealed:v1:"));
  EXPECT_TRUE(keyring->peek("live-5500"));
}

TEST(MainWindow, ConfiguredAsTheApplicationStartsIt) {
  auto window_spec = app::main_window_spec();
  EXPECT_EQ(window_spec.label, "main");
  EXPECT_EQ(window_spec.url, "app://localhost/index.html");
  EXPECT_EQ(window_spec.title, "栗舍");
  EXPECT_EQ(window_spec.width, 1380);
  EXPECT_EQ(window_spec.height, 900);
  EXPECT_EQ(window_spec.min_width, 1050);
  EXPECT_EQ(window_spec.min_height, 700);
  ASSERT_TRUE(window_spec.background);
  EXPECT_EQ(window_spec.background->red, 245);
  EXPECT_EQ(window_spec.background->green, 246);
  EXPECT_EQ(window_spec.background->blue, 248);
  EXPECT_EQ(window_spec.background->alpha, 255);
  EXPECT_FALSE(window_spec.center);
  EXPECT_FALSE(window_spec.private_data);
  EXPECT_TRUE(window_spec.bridge);
  ASSERT_TRUE(window_spec.navigation_filter);
  EXPECT_TRUE(window_spec.navigation_filter("app://localhost/index.html"));
  EXPECT_FALSE(window_spec.navigation_filter("https://www.goofish.com/"));
  ASSERT_TRUE(window_spec.new_window_handler);
  EXPECT_FALSE(window_spec.new_window_handler("app://localhost/index.html"));
}

TEST(FakeShell, EventsReachOnlyAppPagesInBridgeWindows) {
  fakes::Shell shell;
  ASSERT_TRUE(shell.build_window(app::main_window_spec()).ok());
  platform::WindowSpec chat;
  chat.label = "chat-1";
  chat.url = "app://localhost/index.html";
  chat.bridge = true;
  chat.navigation_filter = [](std::string_view) { return true; };
  ASSERT_TRUE(shell.build_window(chat).ok());
  platform::WindowSpec login;
  login.label = "login";
  login.url = "app://localhost/index.html";  // even an app page: no bridge in this window
  login.navigation_filter = [](std::string_view) { return true; };
  ASSERT_TRUE(shell.build_window(login).ok());
  // The chat window has wandered off the interface.
  ASSERT_TRUE(shell.user_navigates("chat-1", "https://www.goofish.com/"));
  ASSERT_TRUE(shell.emit("workspace-changed", base::json{{"source", "main"}}).ok());
  auto events = shell.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, R"({"source":"main"})");
  EXPECT_EQ(events[0].reached, std::vector<std::string>{"main"});
}
