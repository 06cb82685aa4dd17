// Marketplace accounts and their stored cookie jars.
#include <gtest/gtest.h>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "fakes/secret_store.hpp"
#include "market/accounts.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"

using base::json;

namespace {

// The error when a jar lacks any of unb, cookie2 or _m_h5_tk, both when adding and when loading.
constexpr const char* kMissing = "缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录";

// The jar holds the three required cookies plus one more. unb chooses the shop, and c2 lets tests
// tell two jars of one shop apart.
mtop::CookieJar jar_of(const std::string& unb, const std::string& c2 = "c2") {
  return {{"_m_h5_tk", "tk_1"}, {"cookie2", c2}, {"unb", unb}, {"sgcookie", "s"}};
}

class Accounts : public ::testing::Test {
 protected:
  // The fixed clock makes updatedAt predictable.
  Accounts() : clock_(1'700'000'000'000), scoped_(clock_) {
    auto conn = store::open_database(":memory:");
    state_.db = std::make_shared<store::Database>(std::move(conn).value());
    // One keyring in the application; two here, so that the older items are told apart.
    vault_keyring_ = std::make_shared<fakes::MemorySecretStore>();
    // Sealing goes through vault_keyring_, while older lookups go through legacy_, so each
    // keyring's calls can be checked on their own.
    state_.vault = std::make_shared<store::KeyringVault>(vault_keyring_);
    legacy_ = std::make_shared<fakes::MemorySecretStore>();
    state_.secrets = legacy_;
  }

  template <class F>
  auto with_conn(F&& f) {
    // The database lock is held for the whole call, and f's result is returned.
    auto guard = state_.db->lock();
    EXPECT_TRUE(guard.ok());
    return f(guard->conn());
  }
  std::int64_t count(const std::string& sql) {
    return with_conn([&](store::Connection& c) {
      auto q = c.query(sql);
      EXPECT_TRUE(q.ok());
      EXPECT_TRUE(q->step().value());
      return q->column_int64(0);
    });
  }
  std::optional<std::string> stored_row(const std::string& account) {
    return with_conn([&](store::Connection& c) -> std::optional<std::string> {
      auto q = c.query("SELECT cookies FROM credentials WHERE account=?1");
      q->bind(1, account);
      // nullopt means no credentials row; otherwise the raw stored text is returned.
      if (!q->step().value()) return std::nullopt;
      return std::string(q->column_text(0));
    });
  }
  json account_record(const std::string& id) {
    return with_conn([&](store::Connection& c) { return store::get_record(c, "accounts", id, id).value(); });
  }

  base::FixedClock clock_;
  base::ScopedClock scoped_;
  service::State state_;
  std::shared_ptr<fakes::MemorySecretStore> vault_keyring_;
  std::shared_ptr<fakes::MemorySecretStore> legacy_;
};

TEST_F(Accounts, AddWritesSealedJarRecordAndAuditRow) {
  // The name is trimmed, the id is "live-" followed by unb, and the returned record equals the
  // stored one.
  auto r = service::add_account(state_, jar_of("2200123456"), "  相机租赁店 ");
  ASSERT_TRUE(r.ok()) << r.error();
  json expect = {{"accountId", "live-2200123456"}, {"id", "live-2200123456"}, {"mode", "live"},
                 {"name", "相机租赁店"},            {"status", "unverified"},       {"updatedAt", 1'700'000'000'000}};
  EXPECT_EQ(*r, expect);
  EXPECT_EQ(account_record("live-2200123456"), expect);

  auto row = stored_row("live-2200123456");
  ASSERT_TRUE(row);
  // The stored text begins "sealed:" and does not hold the token in plain text.
  EXPECT_EQ(row->rfind("sealed:", 0), 0u);
  EXPECT_EQ(row->find("tk_1"), std::string::npos);

  auto log = with_conn([](store::Connection& c) { return store::newest_audit(c).value(); });
  // Adding writes exactly one audit row.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["accountId"], "live-2200123456");
  EXPECT_EQ(log[0]["action"], "添加账号");
  EXPECT_EQ(log[0]["status"], "success");
  EXPECT_EQ(log[0]["detail"], "登录凭据已保存到本机，等待验证");

  // Loading gives back exactly the jar that was added.
  auto back = service::load_cookies(state_, "live-2200123456");
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, jar_of("2200123456"));
}

// An empty name, or one of spaces only (including U+3000), falls back to a default ending in the
// last four digits of unb, or all of a shorter unb. Longer names are cut to 60 characters: 70 'a'
// give 60, and 61 three-byte characters give 180 bytes.
TEST_F(Accounts, Names) {
  std::string seventy(70, 'a');
  std::string chinese;
  for (int i = 0; i < 61; ++i) chinese += "店";
  const struct {
    std::string given, unb, expect;
  } cases[] = {
      {"", "2200123456", "闲鱼账号 · 3456"},
      {" \u3000 ", "2200123456", "闲鱼账号 · 3456"},
      {"", "123", "闲鱼账号 · 123"},
      {seventy, "1", std::string(60, 'a')},
      {chinese, "1", chinese.substr(0, 60 * 3)},
  };
  for (const auto& c : cases) {
    auto r = service::add_account(state_, jar_of(c.unb), c.given);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["name"], c.expect) << c.given;
  }
}

// Adding again replaces the record as a whole: status goes back to unverified, avatarUrl is gone,
// the name returns to its default and updatedAt moves on by 1000. The jar is replaced in the one
// credentials row, and a second audit row is written.
TEST_F(Accounts, ReAddingReplacesJarAndRecordAndLogsAgain) {
  ASSERT_TRUE(service::add_account(state_, jar_of("77", "first"), "旧名").ok());
  with_conn([](store::Connection& c) {
    json rec = store::get_record(c, "accounts", "live-77", "live-77").value();
    rec["status"] = "online";
    rec["avatarUrl"] = "https://img.alicdn.com/a.jpg";
    return store::put_record(c, "accounts", "live-77", "live-77", rec).ok();
  });
  clock_.advance(1000);
  auto r = service::add_account(state_, jar_of("77", "second"), "");
  ASSERT_TRUE(r.ok()) << r.error();
  json rec = account_record("live-77");
  EXPECT_EQ(rec["status"], "unverified");
  EXPECT_EQ(rec["name"], "闲鱼账号 · 77");
  EXPECT_FALSE(rec.contains("avatarUrl"));
  EXPECT_EQ(rec["updatedAt"], 1'700'000'001'000);
  EXPECT_EQ(service::load_cookies(state_, "live-77").value().at("cookie2"), "second");
  EXPECT_EQ(count("SELECT count(*) FROM audit WHERE action='添加账号'"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM credentials"), 1);
}

TEST_F(Accounts, InvalidJarStoresNothing) {
  auto jar = jar_of("1");
  // With cookie2 removed, the jar fails validation before anything is written to any table.
  jar.erase("cookie2");
  auto r = service::add_account(state_, jar, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kMissing);
  EXPECT_EQ(count("SELECT count(*) FROM credentials"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM records"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit"), 0);
}

TEST_F(Accounts, AddIsOneTransaction) {
  with_conn([](store::Connection& c) {
    // The temporary trigger makes the audit insert fail. Its message comes back as the error, and
    // the credentials and record writes are undone with it.
    return c.exec("CREATE TEMP TRIGGER no_audit BEFORE INSERT ON audit BEGIN SELECT RAISE(ABORT,'审计写入失败'); END")
        .ok();
  });
  auto r = service::add_account(state_, jar_of("5"), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "审计写入失败");
  EXPECT_EQ(count("SELECT count(*) FROM credentials"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM records"), 0);
}

TEST_F(Accounts, NoSealingMeansNoStoring) {
  // When the vault's keyring cannot be reached, sealing fails and the account record is not
  // written either.
  vault_keyring_->set_mode(fakes::MemorySecretStore::Mode::unreachable);
  auto r = service::add_account(state_, jar_of("5"), "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法保存本地登录凭据");
  EXPECT_EQ(count("SELECT count(*) FROM records"), 0);

  state_.vault = nullptr;  // never a plain-text fallback
  EXPECT_EQ(service::save_cookies(state_, "live-5", jar_of("5")).error(), "无法保存本地登录凭据");
  // The credentials table stays empty.
  EXPECT_EQ(count("SELECT count(*) FROM credentials"), 0);
}

TEST_F(Accounts, SaveRefusesJarsOfAnotherShop) {
  ASSERT_TRUE(service::add_account(state_, jar_of("1"), "").ok());
  auto before = stored_row("live-1");
  for (const auto& [id, jar] : std::vector<std::pair<std::string, mtop::CookieJar>>{
           {"live-1", jar_of("12")}, {"demo-1", jar_of("1")}, {"1", jar_of("2")}}) {
    auto r = service::save_cookies(state_, id, jar);
    ASSERT_FALSE(r.ok()) << id;
    EXPECT_EQ(r.error(), "登录凭据与账号不匹配") << id;
  }
  EXPECT_EQ(stored_row("live-1"), before);
  // Every leading "live-" is dropped before the comparison.
  EXPECT_TRUE(service::save_cookies(state_, "live-live-1", jar_of("1")).ok());
  auto bad = jar_of("1");
  bad["x y"] = "1";
  // A cookie name containing a space is refused with its own error.
  EXPECT_EQ(service::save_cookies(state_, "live-1", bad).error(), "Cookie 包含无效字段");
}

// A row written as plain JSON loads as is, and the next save replaces it with a sealed one that
// loads to the same jar.
TEST_F(Accounts, PlainRowsLoadUnchangedAndAreSealedOnTheNextSave) {
  ASSERT_TRUE(service::add_account(state_, jar_of("9"), "").ok());
  with_conn([](store::Connection& c) {
    return store::write_credential_row(c, "live-9", R"({"_m_h5_tk":"old_1","cookie2":"c","unb":"9"})").ok();
  });
  auto loaded = service::load_cookies(state_, "live-9");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded->at("_m_h5_tk"), "old_1");
  EXPECT_EQ(stored_row("live-9")->front(), '{');
  ASSERT_TRUE(service::save_cookies(state_, "live-9", *loaded).ok());
  EXPECT_EQ(stored_row("live-9")->rfind("sealed:", 0), 0u);
  EXPECT_EQ(service::load_cookies(state_, "live-9").value(), *loaded);
}

// Once a row exists, only the row is read. Even when it lacks cookie2 and the older keyring holds
// a complete item, loading fails with kMissing and the older keyring sees no call.
TEST_F(Accounts, StoredJarsNeverTouchTheOlderKeyring) {
  ASSERT_TRUE(service::add_account(state_, jar_of("9"), "").ok());
  legacy_->put("live-9", R"({"_m_h5_tk":"k","cookie2":"c","unb":"9"})");
  ASSERT_TRUE(service::load_cookies(state_, "live-9").ok());
  with_conn([](store::Connection& c) {
    return store::write_credential_row(c, "live-9", R"({"_m_h5_tk":"k","unb":"9"})").ok();
  });
  auto r = service::load_cookies(state_, "live-9");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kMissing);
  EXPECT_TRUE(legacy_->calls().empty());
}

TEST_F(Accounts, UnknownAccount) {
  EXPECT_EQ(service::load_cookies(state_, "live-404").error(), "记录不存在");
}

// The seeded record live-42 has no credentials row, so loading has to look beyond the table.
class LegacyAccounts : public Accounts {
 protected:
  void SetUp() override {
    with_conn([](store::Connection& c) {
      json rec = {{"accountId", "live-42"}, {"id", "live-42"}, {"mode", "live"}, {"name", "n"}};
      return store::put_record(c, "accounts", "live-42", "live-42", rec).ok();
    });
  }
};

// After an owner has been switched in, an account without a row is refused with its own error, and
// the older keyring is not asked.
TEST_F(LegacyAccounts, SignedInOwnerNeverReadsOlderItems) {
  with_conn([](store::Connection& c) { return workspace::switch_owner(c, "user-a", {}).ok(); });
  with_conn([](store::Connection& c) {
    json rec = {{"accountId", "live-42"}, {"id", "live-42"}};
    return store::put_record(c, "accounts", "live-42", "live-42", rec).ok();
  });
  legacy_->put("live-42", R"({"_m_h5_tk":"k","cookie2":"c","unb":"42"})");
  auto r = service::load_cookies(state_, "live-42");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "请在本机重新登录这个闲鱼店铺");
  EXPECT_TRUE(legacy_->calls().empty());
}

// The first load copies the older item into a sealed row and leaves the item where it was.
TEST_F(LegacyAccounts, OlderItemIsCopiedSealedAndLeftInPlace) {
  const std::string item = R"({"_m_h5_tk":"k_1","cookie2":"c","unb":"42"})";
  legacy_->put("live-42", item);
  auto r = service::load_cookies(state_, "live-42");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->at("_m_h5_tk"), "k_1");
  EXPECT_EQ(stored_row("live-42")->rfind("sealed:", 0), 0u);
  EXPECT_EQ(legacy_->peek("live-42"), item);
  legacy_->clear_calls();
  EXPECT_TRUE(service::load_cookies(state_, "live-42").ok());
  EXPECT_TRUE(legacy_->calls().empty());  // the row now answers
}

// Every failure leaves no row behind. A missing item and a locked keyring share one text, and an
// unreachable keyring has its own. Text that is not JSON, a non-object or a non-string value is a
// format error. An item for another shop is a mismatch, and a missing cookie gives kMissing.
TEST_F(LegacyAccounts, OlderItemFailures) {
  using Mode = fakes::MemorySecretStore::Mode;
  const struct {
    const char* what;
    std::optional<std::string> item;
    Mode mode;
    const char* error;
  } cases[] = {
      {"missing item", std::nullopt, Mode::available, "无法读取账号凭据，请重新登录或检查密钥环授权"},
      {"locked keyring", "{}", Mode::locked, "无法读取账号凭据，请重新登录或检查密钥环授权"},
      {"unreachable keyring", "{}", Mode::unreachable, "无法连接系统密钥环"},
      {"not JSON", "unb=42", Mode::available, "凭据格式错误，请重新登录"},
      {"not an object", "[]", Mode::available, "凭据格式错误，请重新登录"},
      {"numeric value", R"({"unb":42})", Mode::available, "凭据格式错误，请重新登录"},
      {"another shop", R"({"_m_h5_tk":"k","cookie2":"c","unb":"43"})", Mode::available, "登录凭据与账号不匹配"},
      {"incomplete", R"({"_m_h5_tk":"k","unb":"42"})", Mode::available, kMissing},
  };
  for (const auto& c : cases) {
    legacy_->set_mode(c.mode);
    if (c.item) legacy_->put("live-42", *c.item);
    else legacy_->erase("live-42");
    auto r = service::load_cookies(state_, "live-42");
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(stored_row("live-42")) << c.what;
  }
  // Having no older secret store at all is reported like an unreachable keyring.
  state_.secrets = nullptr;
  legacy_->set_mode(Mode::available);
  EXPECT_EQ(service::load_cookies(state_, "live-42").error(), "无法连接系统密钥环");
}

}  // namespace
