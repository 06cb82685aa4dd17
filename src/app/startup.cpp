#include "app/startup.hpp"

#include <ostream>
#include <system_error>

#include "app/assets.hpp"
#include "app/policies.hpp"
#include "app/secrets.hpp"
#include "maker/cloud/backup.hpp"
#include "app/seed_demo_once.hpp"
#include "base/log.hpp"
#include "market/login/login.hpp"
#include "market/migration.hpp"
#include "maker/community/community.hpp"
#include "maker/marketing/marketing.hpp"
#include "maker/product_auth/session.hpp"
#include "maker/product_auth/sign_in.hpp"
#include "maker/telemetry/operations.hpp"
#include "maker/updates/updates.hpp"
#include "net/http.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/executor/executor.hpp"
#include "store/database.hpp"
#include "store/demo/seed.hpp"
#include "store/workspace.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

// The database path of a command-line directory argument, made absolute before anything opens it.
base::Result<fs::path> database_path(const std::string& directory) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(directory), ec);
  if (ec) return base::fail("无法读取本机数据目录：" + ec.message());
  return absolute / kDatabaseFile;
}

// Checks the directory argument and that a database is there; the modes never create one.
// Returns the path, or prints the reason and gives nothing.
std::optional<fs::path> existing_database(std::span<const std::string> args,
                                          std::string_view missing_text, std::ostream& err) {
  if (args.size() < 3) {
    err << "请指定本机数据目录\n";
    return std::nullopt;
  }
  auto path = database_path(args[2]);
  if (!path.ok()) {
    err << path.error() << "\n";
    return std::nullopt;
  }
  // Anything at the path counts as present (a dangling link too): opening it then says what is
  // wrong, and nothing is ever created here.
  std::error_code ec;
  if (fs::symlink_status(*path, ec).type() == fs::file_type::not_found) {
    err << missing_text << "\n";
    return std::nullopt;
  }
  return *path;
}

int cloud_backup_once(std::span<const std::string> args, const OneShotSettings& settings, std::ostream& out,
                      std::ostream& err) {
  auto path = existing_database(args, "本机数据库不存在", err);
  if (!path) return 1;
  return run_cloud_backup_once(*path, settings, out, err);
}

// The one-shot's whole job after the argument checks; its outcome or its error text.
base::Result<base::json> backup_once(const fs::path& database, const OneShotSettings& settings) {
  BASE_ASSIGN_OR_RETURN(std::unique_ptr<store::Connection> connection, store::open_database(database.string()));
  service::State state;
  state.db = std::make_shared<store::Database>(std::move(connection));
  service::attach_secrets(state, settings.keyring);
  BASE_TRY(service::restore_secrets_at_startup(*state.db, *state.vault, *state.session_tokens,
                                               store::seed_demo_workspace));
  // The client's own identity: no desktop user agent here, and redirects are never followed.
  net::ClientSettings client_settings = settings.client;
  client_settings.user_agent.clear();
  auto client = net::Client::create(std::move(client_settings));
  if (!client.ok()) return base::fail("无法建立网络客户端");
  state.client = *client;
  BASE_ASSIGN_OR_RETURN(maker::Backend backend, maker::Backend::create(state.client, settings.maker));
  cloud::Backup backup;
  return cloud::run_cycle(backup, state, backend);
}

}  // namespace

std::string_view embedded_device_template() {
  static const std::string bytes = [] {
    const assets::Asset* asset = assets::find(assets::embedded(), kDeviceTemplateAsset);
    if (asset == nullptr) return std::string();
    base::Result<std::string> data = assets::decompress(*asset);
    return data.ok() ? std::move(*data) : std::string();
  }();
  return bytes;
}

int run_cloud_backup_once(const fs::path& database, const OneShotSettings& settings, std::ostream& out,
                          std::ostream& err) {
  base::Result<base::json> result = backup_once(database, settings);
  base::Result<std::string> text = result.ok() ? base::dump(*result) : base::Result<std::string>(result.take_error());
  if (!text.ok()) {
    err << text.error() << "\n";
    return 1;
  }
  out << *text << "\n";
  return 0;
}

std::function<void()> install_cloud_services(Application& app, maker::Backend backend) {
  std::shared_ptr<cloud::Backup> backup = app.states.backup;
  std::shared_ptr<service::State> state = app.states.service;
  auto shared_backend = std::make_shared<const maker::Backend>(std::move(backend));
  platform::Shell* shell = &app.shell;
  base::Runtime* runtime = &app.runtime;
  app.services.backup_status = [backup] { return backup->status_json(); };
  app.services.run_backup_cycle = [backup, state, shared_backend] {
    return cloud::run_cycle(*backup, *state, *shared_backend);
  };
  std::function<void()> cycle_and_notify = [backup, state, shared_backend, shell] {
    cloud::run_cycle_and_notify(*backup, *state, *shared_backend,
                                [shell](std::string_view event, const base::json& payload) {
                                  (void)shell->emit(event, payload);
                                });
  };
  app.services.spawn_backup_cycle = [runtime, cycle_and_notify] { runtime->spawn(cycle_and_notify); };
  app.actions.add(cloud::kRows, cloud::make_handler(backup, state, shared_backend));
  return cycle_and_notify;
}

void install_maker_services(Application& app) {
  std::shared_ptr<service::State> state = app.states.service;
  std::shared_ptr<product_auth::Auth> auth = app.states.product_auth;
  platform::Shell* shell = &app.shell;
  const std::string version = app.maker.version;
  // The router reads the product session through the store.
  app.services.load_session = [state] { return product_auth::load_session(*state); };
  app.services.reload_session_token = [state] { product_auth::reload_unknown_token(*state); };
  if (auth) {
    app.services.product_auth = [state, auth, shell](std::string_view action,
                                                     const base::json& payload) {
      return product_auth::run_action(*auth, *state, *shell, action, payload);
    };
  }
  app.services.record_operation_event = [state, version](const OperationEvent& event) {
    return telemetry::record_operation_event(*state->db, event, version);
  };
  app.actions.add(telemetry::kRows, [state, version](const action::Call& c) -> action::Outcome {
    return telemetry::record_app_event(*state, c.payload, version);
  });

  // The update check needs no product session: only the client and the settings.
  auto update_check = std::make_shared<updates::Updates>(
      updates::Updates{state->client, app.maker, app.opener, updates::kCheckTimeoutMs});
  app.actions.add(updates::kRows, [update_check](const action::Call& c) {
    return updates::run_action(*update_check, c.action);
  });
  if (!auth) return;
  // The banners and the forum send through the backend that product sign-in holds.
  const maker::Backend* backend = &auth->backend();
  auto banners = std::make_shared<marketing::Marketing>(
      marketing::Marketing{backend, app.services.load_session, app.opener});
  app.actions.add(marketing::kRows, [banners, auth](const action::Call& c) -> action::Outcome {
    return marketing::run_action(*banners, c.action, c.payload);
  });
  app.services.community = [state, auth, backend](const std::optional<product_auth::Session>& session,
                                                  std::string_view action, const base::json& payload) {
    return community::run_action(community::Community{state.get(), backend}, session, action, payload);
  };
}

void install_login(Application& app) {
  std::shared_ptr<login::Monitor> monitor = app.states.login;
  std::shared_ptr<service::State> state = app.states.service;
  const service::ExecutorConfig executor{app.marketplace};
  login::Verify verify = [state, executor](std::string account_id,
                                           std::function<void(base::Result<base::json>)> then) {
    service::run_service_action(*state, "sync_profile", base::json{{"accountId", std::move(account_id)}},
                                std::move(then), executor);
  };
  login::Context context{
      .shell = &app.shell,
      .monitor = monitor,
      .ports = login::application_ports(app.shell, app.runtime, state, app.marketplace, std::move(verify)),
      .site = app.marketplace,
      .new_window_handler = windows::deny_new_window,
  };
  app.services.login_begin = [context](const std::string& name) -> base::Result<base::json> {
    BASE_ASSIGN_OR_RETURN(login::LoginStatus status, login::begin(context, name));
    return login::serialize_login_status(status);
  };
  app.services.login_cancel = [context]() -> base::Result<base::json> {
    BASE_ASSIGN_OR_RETURN(login::LoginStatus status, login::cancel(context));
    return login::serialize_login_status(status);
  };
  app.services.login_status = [monitor]() -> base::Result<base::json> {
    BASE_ASSIGN_OR_RETURN(login::LoginStatus status, login::snapshot(*monitor));
    return login::serialize_login_status(status);
  };
}

std::optional<int> run_command_line(std::span<const std::string> args, std::ostream& out,
                                    std::ostream& err, const OneShotSettings& settings) {
  if (args.size() < 2) return std::nullopt;
  if (args[1] == kSeedDemoOnceFlag) {
    return run_seed_demo_once(args.size() >= 3 ? std::optional<std::string_view>(args[2]) : std::nullopt,
                              out, err);
  }
  if (args[1] == "--cloud-backup-once") return cloud_backup_once(args, settings, out, err);
  return std::nullopt;
}

base::Result<std::shared_ptr<service::State>> prepare_store(const fs::path& directory,
                                                             std::shared_ptr<platform::SecretStore> keyring) {
  // 2. Created with any missing parents; an existing one is fine.
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return base::fail("无法创建本机数据目录：" + ec.message());

  // 3. Owner only, also when it existed with wider bits: it holds the database and the web
  //    views' storage.
  fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return base::fail("无法设置本机数据目录权限：" + ec.message());

  // 4. The database, created with mode 0600 when missing. Steps 4 to 7 work on this one
  //    connection, which step 9 registers inside service::State.
  BASE_ASSIGN_OR_RETURN(std::unique_ptr<store::Connection> connection,
                        store::open_database((directory / kDatabaseFile).string()));
  auto service = std::make_shared<service::State>();
  service->db = std::make_shared<store::Database>(std::move(connection));
  service::attach_secrets(*service, std::move(keyring));

  // 5. The product session: kept and its user made the workspace owner, or cleared (jars left
  //    in plain text by older releases are sealed first, when the keyring lets us). A keyring
  //    that cannot be asked for the token of a session that has not ended signs nobody out and
  //    does not stop start-up either: the session row and the owner stay as they are, the session
  //    cannot be used in this run (every read of it answers the keyring's text, so the page shows
  //    the sign-in gate), and each `app_auth_status` and `app_auth_start` asks the keyring again.
  //    A switch seeds the new owner's demo workspace.
  if (base::Status restored = service::restore_secrets_at_startup(
          *service->db, *service->vault, *service->session_tokens, store::seed_demo_workspace);
      !restored.ok()) {
    if (!base::is_keyring(restored.kind())) return restored.take_error();
    base::log::warn("start-up", "the product session waits for the keyring: " + restored.error());
  }

  // 6. The demo workspace, seeded once per owner and upgraded (each step behind its meta key).
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard guard, service->db->lock());
    BASE_TRY(store::seed_demo_workspace(guard.conn()));
  }

  // 7. Older whole-answer records normalised into their pictures.
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard guard, service->db->lock());
    BASE_TRY(store::migrate_legacy_payloads(guard.conn()));
  }
  return service;
}

EarlyStore::EarlyStore(base::Result<fs::path> directory, std::shared_ptr<platform::SecretStore> keyring) {
  // Without a directory nothing starts: the setup hook meets the shell's own answer.
  if (!directory.ok()) return;
  directory_ = *directory;
  thread_ = std::thread([this, keyring = std::move(keyring)]() mutable {
    outcome_.emplace(prepare_store(*directory_, std::move(keyring)));
  });
}

EarlyStore::~EarlyStore() {
  if (thread_.joinable()) thread_.join();
}

std::optional<base::Result<std::shared_ptr<service::State>>> EarlyStore::take(const fs::path& directory) {
  if (thread_.joinable()) thread_.join();
  if (!outcome_ || directory_ != directory) return std::nullopt;
  std::optional<base::Result<std::shared_ptr<service::State>>> taken = std::move(outcome_);
  outcome_.reset();
  return taken;
}

base::Status setup(Application& app, net::ClientSettings client_settings, EarlyStore* early) {
  // 1. The shell's application-data directory.
  BASE_ASSIGN_OR_RETURN(fs::path directory, app.shell.app_data_dir());

  // 2 to 7, or what they gave when they were begun before the shell existed.
  std::optional<base::Result<std::shared_ptr<service::State>>> prepared;
  if (early != nullptr) prepared = early->take(directory);
  if (!prepared) prepared.emplace(prepare_store(directory, app.keyring));
  BASE_ASSIGN_OR_RETURN(std::shared_ptr<service::State> service, std::move(*prepared));

  // 8. The shared HTTP client: 20 s per request, redirects never followed, the desktop identity.
  client_settings = net::set_desktop_user_agent(std::move(client_settings));
  BASE_ASSIGN_OR_RETURN(std::shared_ptr<net::Client> client,
                        net::Client::create(std::move(client_settings)));

  // 9. The shared states in their order. An unusable backend base URL stops start-up.
  app.states.backup = std::make_shared<cloud::Backup>();
  BASE_ASSIGN_OR_RETURN(maker::Backend backend, maker::Backend::create(client, app.maker));
  maker::Backend backup_backend = backend;
  app.states.product_auth =
      std::make_shared<product_auth::Auth>(std::move(backend), store::seed_demo_workspace);
  app.states.product_auth->lock.set_runtime(&app.runtime);
  app.states.login = std::make_shared<login::Monitor>(login::notify_main_window(app.shell));
  app.states.windows = std::make_shared<windows::Windows>();
  service->client = std::move(client);
  service->operation_lock.set_runtime(&app.runtime);
  app.states.service = std::move(service);
  install_maker_services(app);
  install_login(app);
  std::function<void()> backup_cycle = install_cloud_services(app, std::move(backup_backend));

  // The shop service: the live action executor and the local action dispatcher take over their
  // rows of the action table. A live action waits for the operation lock without a worker.
  app.actions.add(service::kExecutorRows, [state = app.states.service, executor = service::ExecutorConfig{app.marketplace}](
                                              const action::Call& c, action::Done done) {
    service::run_service_action(*state, std::string(c.action), c.payload,
                                [done = std::move(done)](base::Result<base::json> result) {
                                  done(action::Outcome(std::move(result)));
                                }, executor);
  });
  app.actions.add(service::kDispatcherRows, [state = app.states.service](const action::Call& c) {
    // A detached window's snapshot is narrowed to its shop while it is written: the answer is
    // text the router does not read (see the snapshot arm).
    if (c.action == "snapshot" && c.context)
      return action::Outcome(service::snapshot(*state, c.context->accountId, c.payload));
    return action::Outcome(service::run_local_action(*state, c.action, c.payload));
  });

  // The device-import template the rental pages offer, written by the router's own arm.
  app.services.device_template = embedded_device_template;

  // 10. The backup loop: a cycle at once, then one every 60 seconds until the process ends.
  cloud::spawn_backup_loop(cloud::runtime_scheduler(app.runtime), std::move(backup_cycle));
  return base::ok();
}

void SetupGate::spawn(base::Runtime& runtime, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      waiting_.push_back(std::move(task));
      return;
    }
  }
  runtime.spawn(std::move(task));
}

void SetupGate::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

void SetupGate::open(base::Runtime& runtime) {
  // Posted in arrival order, under the lock, so a request arriving meanwhile goes behind them.
  std::lock_guard lock(mutex_);
  open_ = true;
  for (auto& task : waiting_) runtime.spawn(std::move(task));
  waiting_.clear();
}

std::thread start_setup(Application& app, std::function<void(const base::Error&)> failed, EarlyStore* early) {
  app.setup_gate.close();
  return std::thread([&app, failed = std::move(failed), early] {
    base::Status ready = setup(app, {}, early);
    if (ready.ok()) {
      app.setup_gate.open(app.runtime);
    } else {
      failed(ready.take_error());
    }
  });
}

}  // namespace app
