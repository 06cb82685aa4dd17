// Credential rows at rest: sealed on every write, opened only in their own row, and plain rows of
// older data resealed at start-up (parked owners' rows too), with the keyring asked only while
// the database lock is free.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "base/log.hpp"
#include "fakes/secret_store.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

namespace {

using fakes::MemorySecretStore;
using namespace std::chrono_literals;

const store::Cookies kJar = {{"_m_h5_tk", "tk_1"}, {"cookie2", "secret-cookie-value"}, {"unb", "2200"}};
constexpr const char* kPlain = R"({"_m_h5_tk":"tk_1","cookie2":"plain-cookie-value","unb":"3300"})";

std::unique_ptr<store::Connection> open_or_throw(const std::string& path) {
  auto conn = store::open_database(path);
  if (!conn.ok()) throw std::runtime_error(conn.error());
  return std::move(conn).value();
}

class CredentialSealTest : public ::testing::Test {
 protected:
  void open(const std::string& path = ":memory:") {
    db = std::make_shared<store::Database>(open_or_throw(path));
    active = vault.get();
  }
  void SetUp() override {
    open();
    // Records keyring calls made while the database lock is held: a probe from another thread
    // cannot take the lock in time.
    keyring->on_call([this](const std::string& op, const std::string&) {
      auto probe = std::async(std::launch::async, [db = db] { return db->lock().ok(); });
      if (probe.wait_for(500ms) != std::future_status::ready) violations.push_back(op);
      probes.push_back(std::move(probe));
    });
  }
  ~CredentialSealTest() override {
    for (auto& p : probes) p.wait();
  }
  void TearDown() override {
    EXPECT_TRUE(violations.empty()) << "keyring called under the database lock: " << violations.front();
  }
  std::string stored(const std::string& account) {
    auto g = db->lock();
    auto q = g->conn().query_once("SELECT cookies FROM credentials WHERE account='" + account + "'");
    EXPECT_TRUE(q.ok());
    if (!q->step().value_or(false)) return "<none>";
    return std::string(q->column_text(0));
  }
  void raw_write(const std::string& account, const std::string& value) {
    auto g = db->lock();
    ASSERT_TRUE(store::write_credential_row(g->conn(), account, value).ok());
  }
  base::Result<std::optional<store::Cookies>> load(const std::string& account) {
    auto g = db->lock();
    return store::load_credentials(g->conn(), active, account);
  }
  base::Status save(const std::string& account, const store::Cookies& jar) {
    auto g = db->lock();
    return store::save_credentials(g->conn(), active, account, jar);
  }

  std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
  std::shared_ptr<store::KeyringVault> vault = std::make_shared<store::KeyringVault>(keyring);
  store::CredentialVault* active = nullptr;  // the vault reads and writes go through
  std::shared_ptr<store::Database> db;
  std::vector<std::string> violations;
  std::vector<std::future<bool>> probes;
};

TEST_F(CredentialSealTest, WritesAreSealedAndReadBack) {
  ASSERT_TRUE(vault->load_key(true).ok());
  ASSERT_TRUE(save("live-2200", kJar).ok());
  const std::string value = stored("live-2200");
  EXPECT_TRUE(value.starts_with("sealed:v1:"));
  EXPECT_EQ(value.find("secret-cookie-value"), std::string::npos);
  auto back = load("live-2200");
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_TRUE(*back);
  EXPECT_EQ(**back, kJar);
}

TEST_F(CredentialSealTest, WritingWithoutAVaultIsRefused) {
  active = nullptr;
  auto saved = save("live-2200", kJar);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), store::kCredentialsNotSaved);
  EXPECT_EQ(stored("live-2200"), "<none>");
}

TEST_F(CredentialSealTest, KeyringThatRefusesMeansNothingIsWritten) {
  keyring->on_call(nullptr);  // no key loaded beforehand: the write asks the keyring itself
  keyring->set_mode(MemorySecretStore::Mode::locked);
  auto saved = save("live-2200", kJar);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), store::kCredentialsNotSaved);
  EXPECT_EQ(stored("live-2200"), "<none>");
  EXPECT_FALSE(keyring->peek("credentials-key"));
}

TEST_F(CredentialSealTest, TamperedRowIsMalformed) {
  ASSERT_TRUE(vault->load_key(true).ok());
  ASSERT_TRUE(save("live-2200", kJar).ok());
  std::string value = stored("live-2200");
  // Swap one Base64 character in the middle of the ciphertext for another valid one.
  std::size_t at = value.size() / 2;
  value[at] = value[at] == 'A' ? 'B' : 'A';
  raw_write("live-2200", value);
  base::log::CaptureSink log;
  auto back = load("live-2200");
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), store::kCredentialsMalformed);
  // Why goes to the diagnostic log, and nothing of the jar with it.
  EXPECT_NE(log.text().find("does not open"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("secret-cookie-value"), std::string::npos);
  EXPECT_EQ(log.text().find("sealed:v1:"), std::string::npos);
}

TEST_F(CredentialSealTest, RowMovedToAnotherAccountIsMalformed) {
  ASSERT_TRUE(vault->load_key(true).ok());
  ASSERT_TRUE(save("live-2200", kJar).ok());
  raw_write("live-3300", stored("live-2200"));
  auto back = load("live-3300");
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), store::kCredentialsMalformed);
  EXPECT_TRUE(load("live-2200").ok());
}

TEST_F(CredentialSealTest, UnreachableKeyIsTheKeyringsErrorNotMalformed) {
  ASSERT_TRUE(vault->load_key(true).ok());
  ASSERT_TRUE(save("live-2200", kJar).ok());
  // A new process whose keyring is locked: the jar is intact, only out of reach for now.
  auto cold = std::make_shared<store::KeyringVault>(keyring);
  active = cold.get();
  keyring->on_call(nullptr);  // start-up is skipped on purpose: the read asks the keyring itself
  keyring->set_mode(MemorySecretStore::Mode::locked);
  auto back = load("live-2200");
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), platform::kKeyringLocked);
  EXPECT_EQ(back.kind(), base::ErrorKind::keyring_locked);
}

TEST_F(CredentialSealTest, PlainRowsAreReadUnchangedThenResealedAtStartup) {
  // Rows of older data: a plain jar in the live table, one parked under another owner, and a row
  // that is plainly damaged (it stays unreadable, but not in clear text).
  raw_write("live-3300", kPlain);
  {
    auto g = db->lock();
    ASSERT_TRUE(workspace::switch_owner(g->conn(), "u1", {}).ok());
    ASSERT_TRUE(workspace::switch_owner(g->conn(), "u2", {}).ok());
  }
  raw_write("live-3300", kPlain);
  raw_write("live-4400", "[]");
  auto before = load("live-3300");
  ASSERT_TRUE(before.ok() && *before);
  EXPECT_EQ((**before).at("cookie2"), "plain-cookie-value");

  ASSERT_TRUE(store::prepare_credentials(*db, *vault).ok());
  EXPECT_TRUE(vault->has_key());
  for (const char* account : {"live-3300", "live-4400"}) EXPECT_TRUE(stored(account).starts_with("sealed:v1:"));
  auto after = load("live-3300");
  ASSERT_TRUE(after.ok() && *after);
  EXPECT_EQ(**after, **before);
  auto damaged = load("live-4400");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error(), store::kCredentialsMalformed);

  // The parked row is sealed too, keeps its owner, and opens once its owner is back.
  {
    auto g = db->lock();
    auto q = g->conn().query_once("SELECT owner,account,cookies FROM private_credentials");
    ASSERT_TRUE(q.ok());
    ASSERT_TRUE(q->step().value_or(false));
    EXPECT_EQ(q->column_text(0), "u1");
    EXPECT_TRUE(q->column_text(2).starts_with("sealed:v1:"));
    ASSERT_TRUE(workspace::switch_owner(g->conn(), "u1", {}).ok());
  }
  auto restored = load("live-3300");
  ASSERT_TRUE(restored.ok() && *restored);
  EXPECT_EQ((**restored).at("unb"), "3300");

  // A second start-up finds nothing to do and leaves the keyring alone.
  auto fresh = std::make_shared<store::KeyringVault>(keyring);
  keyring->clear_calls();
  ASSERT_TRUE(store::prepare_credentials(*db, *fresh).ok());
  EXPECT_TRUE(keyring->calls().empty());
  EXPECT_TRUE(violations.empty());
}

TEST_F(CredentialSealTest, ResealLeavesNoClearTextInTheDatabaseFiles) {
  char tmpl[] = "/tmp/stallhand-seal-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string path = dir + "/assistant.sqlite3";
  {
    open(path);
    for (int i = 0; i < 20; ++i) raw_write("live-" + std::to_string(3300 + i), kPlain);
    ASSERT_TRUE(store::prepare_credentials(*db, *vault).ok());
  }
  // Read while the connection is still open: closing would fold the journal in by itself.
  std::string bytes;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::ifstream in(path + suffix, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_GT(bytes.size(), 0u);
  EXPECT_EQ(bytes.find("plain-cookie-value"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST_F(CredentialSealTest, StartupGoesOnWithoutTheKeyringAndResealsAtTheNextStart) {
  raw_write("live-3300", kPlain);
  for (auto mode : {MemorySecretStore::Mode::locked, MemorySecretStore::Mode::unreachable}) {
    keyring->set_mode(mode);
    base::log::CaptureSink log;
    ASSERT_TRUE(store::prepare_credentials(*db, *vault).ok());
    // Left as it was, still readable, and no key was made behind a keyring that did not answer.
    EXPECT_EQ(stored("live-3300"), kPlain);
    EXPECT_FALSE(keyring->peek("credentials-key"));
    auto jar = load("live-3300");
    ASSERT_TRUE(jar.ok() && *jar);
    EXPECT_EQ((**jar).at("unb"), "3300");
    EXPECT_NE(log.text().find("plain jars stay unsealed"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("plain-cookie-value"), std::string::npos);
  }
  // The next start with a keyring that answers seals it.
  keyring->set_mode(MemorySecretStore::Mode::available);
  ASSERT_TRUE(store::prepare_credentials(*db, *vault).ok());
  EXPECT_TRUE(stored("live-3300").starts_with("sealed:v1:"));

  // Sealed rows only: start-up never asks the keyring; the read of a jar does, and reports it.
  auto cold = std::make_shared<store::KeyringVault>(keyring);
  keyring->set_mode(MemorySecretStore::Mode::unreachable);
  keyring->clear_calls();
  ASSERT_TRUE(store::prepare_credentials(*db, *cold).ok());
  EXPECT_TRUE(keyring->calls().empty());
  std::optional<std::string> row;
  {
    auto g = db->lock();
    row = store::read_credentials(g->conn(), "live-3300").value();
  }
  ASSERT_TRUE(row);
  auto opened = store::open_credentials(cold.get(), "live-3300", *row);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), platform::kKeyringUnavailable);
  EXPECT_EQ(opened.kind(), base::ErrorKind::keyring_unavailable);
  EXPECT_TRUE(violations.empty());
}

TEST_F(CredentialSealTest, StartupWithoutJarsNeedsNoKeyring) {
  keyring->set_mode(MemorySecretStore::Mode::unreachable);
  ASSERT_TRUE(store::prepare_credentials(*db, *vault).ok());
  EXPECT_TRUE(keyring->calls().empty());
  EXPECT_FALSE(vault->has_key());
}

}  // namespace
