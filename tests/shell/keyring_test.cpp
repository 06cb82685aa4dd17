// The shell's keyring store against a real Secret Service: a private D-Bus session bus with no
// service activation (so nothing can start a keyring behind the test's back) and a
// gnome-keyring-daemon whose login keyring lives in a temporary directory and is unlocked with a
// throwaway password. Nothing here touches the keyring of the person running the tests.
#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "shell/libsecret.store.hpp"
#include "support/processes.hpp"


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
constexpr const char* kSecretTool = "/usr/bin/secret-tool";

using support::spawn;
using support::stop;

struct Child {
  pid_t pid = -1;
  std::string output;  // standard output, when captured
  int status = -1;
};

class KeyringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(kKeyringDaemon, X_OK) != 0) return;
    char tmpl[] = "/tmp/stallhand-keyring-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    bus_ = std::make_unique<support::PrivateBus>(dir_);
    address_ = bus_->address();
    if (address_.empty()) return;
    // Only this process talks to the private bus, and GLib takes the session bus from here.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) {
      // The bus goes away at the end of the suite; that must not end the test process.
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_object_unref(bus);
    }
  }

  static void TearDownTestSuite() {
    bus_.reset();
    if (!dir_.empty()) {
      std::error_code ignored;
      fs::remove_all(dir_, ignored);
    }
  }

  void SetUp() override {
    if (address_.empty()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not available";
    // A fresh keyring per test: its own data directory, so no test sees another's items.
    home_ = dir_ + "/home-" + std::to_string(++counter_);
    fs::create_directories(home_ + "/run");
    fs::permissions(home_ + "/run", fs::perms::owner_all);
    secret_service_disconnect();
    daemon_pid_ = spawn({kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"},
                        environment(), {.input = "throwaway-password"});
    ASSERT_GT(daemon_pid_, 0);
    // Ready once a read answers at all ("missing" is the answer of an empty keyring).
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (store_.read("probe").ok()) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "the keyring daemon did not come up";
  }

  void TearDown() override { stop(daemon_pid_); }

  std::vector<std::string> environment() const {
    return {"HOME=" + home_,
            "XDG_DATA_HOME=" + home_ + "/data",
            "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_CACHE_HOME=" + home_ + "/cache",
            "XDG_RUNTIME_DIR=" + home_ + "/run",
            "DBUS_SESSION_BUS_ADDRESS=" + address_,
            "PATH=/usr/bin:/bin"};
  }

  Child secret_tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{kSecretTool};
    argv.insert(argv.end(), args.begin(), args.end());
    Child c;
    int fd = -1;
    c.pid = spawn(argv, environment(), {.input = input, .capture_stdout = &fd});
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) c.output.append(buf, static_cast<size_t>(n));
    close(fd);
    waitpid(c.pid, &c.status, 0);
    return c;
  }

  static inline std::string dir_;
  static inline std::string address_;
  static inline std::unique_ptr<support::PrivateBus> bus_;
  static inline int counter_ = 0;
  std::string home_;
  pid_t daemon_pid_ = -1;
  shell::LibsecretStore store_;
};

TEST_F(KeyringTest, StoresReadsReplacesAndDeletes) {
  auto missing = store_.read("product-session");
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  const std::string first = "sh_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
  ASSERT_TRUE(store_.write("product-session", first).ok());
  auto read = store_.read("product-session");
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, first);

  // Replacing keeps one item with the new secret; text that is not ASCII survives.
  const std::string second = "{\"cookie2\":\"值\",\"unb\":\"2200\"}";
  ASSERT_TRUE(store_.write("product-session", second).ok());
  read = store_.read("product-session");
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, second);
  Child all = secret_tool({"search", "--all", "service", "local.stallhand", "account",
                           "product-session"});
  EXPECT_EQ(all.output.find("[/", all.output.find("[/") + 1), std::string::npos)
      << "more than one item after a replace";

  // Items are independent by name.
  ASSERT_TRUE(store_.write("credentials-key", "key").ok());
  ASSERT_TRUE(store_.remove("product-session").ok());
  read = store_.read("product-session");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
  read = store_.read("credentials-key");
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, "key");

  // Deleting what is not there is no error.
  EXPECT_TRUE(store_.remove("product-session").ok());
}

TEST_F(KeyringTest, ItemsAreFiledUnderServiceAndAccount) {
  ASSERT_TRUE(store_.write("live-2200", "ours").ok());
  Child lookup = secret_tool({"lookup", "service", "local.stallhand", "account", "live-2200"});
  EXPECT_EQ(lookup.output, "ours");

  // An item filed by another tool under the same two attributes reads as the same item (older
  // per-shop cookie items were written that way).
  Child stored = secret_tool(
      {"store", "--label=old", "service", "local.stallhand", "account", "live-3300"}, "legacy");
  ASSERT_TRUE(WIFEXITED(stored.status) && WEXITSTATUS(stored.status) == 0);
  auto read = store_.read("live-3300");
  ASSERT_TRUE(read.ok() && read->has_value());
  EXPECT_EQ(**read, "legacy");
  // Another service's item of the same account name is not ours.
  secret_tool({"store", "--label=x", "service", "other.app", "account", "live-4400"}, "theirs");
  read = store_.read("live-4400");
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->has_value());
}

TEST_F(KeyringTest, LockedKeyringIsAnErrorNotMissing) {
  ASSERT_TRUE(store_.write("product-session", "token").ok());
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                       SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_GE(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  // No prompt can be shown on this bus, so the unlock the store asks for is refused.
  auto read = store_.read("product-session");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), platform::kKeyringLocked);
  EXPECT_EQ(read.kind(), base::ErrorKind::keyring_locked);
  EXPECT_FALSE(store_.remove("product-session").ok());
  EXPECT_FALSE(store_.write("product-session", "other").ok());
}

TEST_F(KeyringTest, DaemonGoneIsUnavailableNotMissing) {
  ASSERT_TRUE(store_.write("product-session", "token").ok());
  stop(daemon_pid_);

  for (const char* item : {"product-session", "never-written"}) {
    auto read = store_.read(item);
    ASSERT_FALSE(read.ok()) << item << " read as "
                            << (read.ok() && read->has_value() ? "found" : "missing");
    EXPECT_EQ(read.error(), platform::kKeyringUnavailable);
    EXPECT_EQ(read.kind(), base::ErrorKind::keyring_unavailable);
  }
  // The daemon's reason is in the diagnostic log; the secret is not.
  base::log::CaptureSink log;
  EXPECT_EQ(store_.write("product-session", "secret-token-value").error(), platform::kKeyringUnavailable);
  EXPECT_NE(log.text().find("stallhand warn keyring: "), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("secret-token-value"), std::string::npos) << log.text();
  EXPECT_EQ(store_.remove("product-session").error(), platform::kKeyringUnavailable);
}

}  // namespace
