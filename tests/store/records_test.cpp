// Records, audit log, meta and dedup, credential rows and account removal.
#include <gtest/gtest.h>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/log.hpp"
#include "helpers.hpp"
#include "store/credential_vault.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"

using base::json;
using testing_store::count_rows;
using testing_store::exec_ok;
using testing_store::memory_db;

namespace {

std::vector<std::string> ids_of(const std::vector<json>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.value("id", ""));
  return ids;
}

json rec(const std::string& account, const std::string& id, json extra = json::object()) {
  json r = {{"id", id}, {"accountId", account}};
  r.update(extra);
  return r;
}

}  // namespace

TEST(Records, PutStoresCompactBodyWithKeysInByteOrder) {
  auto conn = memory_db();
  json r = {{"z", 1}, {"id", "s1"}, {"accountId", "a"}, {"B", {{"y", 2}, {"x", nullptr}}}};
  ASSERT_TRUE(store::put_record(*conn, "sessions", "a", "s1", r).ok());
  EXPECT_EQ(testing_store::dump_table(*conn, "records", "kind,account,id,body"),
            std::vector<std::string>{R"(sessions|a|s1|{"B":{"x":null,"y":2},"accountId":"a","id":"s1","z":1})"});
  auto back = store::get_record(*conn, "sessions", "a", "s1");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
}

TEST(Records, UpsertKeepsListPlaceAndListingInterleavesAccounts) {
  auto conn = memory_db();
  ASSERT_TRUE(store::put_record(*conn, "items", "b", "3", rec("b", "3")).ok());
  ASSERT_TRUE(store::put_record(*conn, "items", "a", "1", rec("a", "1")).ok());
  ASSERT_TRUE(store::put_record(*conn, "orders", "a", "9", rec("a", "9")).ok());
  ASSERT_TRUE(store::put_record(*conn, "items", "a", "2", rec("a", "2")).ok());
  ASSERT_TRUE(store::put_record(*conn, "items", "b", "3", rec("b", "3", {{"title", "新"}})).ok());

  auto items = store::list_records(*conn, "items");
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(ids_of(*items), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ((*items)[0]["title"], "新");
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM records"), 4);

  auto none = store::list_records(*conn, "rentals");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(Records, MissingAndDeletedRecords) {
  auto conn = memory_db();
  EXPECT_TRUE(store::delete_record(*conn, "rules", "a", "nope").ok());
  ASSERT_TRUE(store::put_record(*conn, "rules", "a", "r", rec("a", "r")).ok());
  ASSERT_TRUE(store::delete_record(*conn, "rules", "a", "r").ok());
  auto gone = store::get_record(*conn, "rules", "a", "r");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "记录不存在");
  auto found = store::find_record(*conn, "rules", "a", "r");
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
  // Keys are compared unchanged: no trimming or case folding.
  ASSERT_TRUE(store::put_record(*conn, "rules", "a", "R", rec("a", "R")).ok());
  EXPECT_FALSE(store::get_record(*conn, "rules", "a", "r").ok());
  EXPECT_FALSE(store::get_record(*conn, "rules", "a ", "R").ok());
}

TEST(Records, DatabaseErrorIsNotReportedAsMissing) {
  auto conn = memory_db();
  exec_ok(*conn, "DROP TABLE records");
  auto error_of = [](const auto& r) { return r.ok() ? std::string() : r.error(); };
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"get", error_of(store::get_record(*conn, "items", "a", "1"))},
      {"find", error_of(store::find_record(*conn, "items", "a", "1"))},
      {"list", error_of(store::list_records(*conn, "items"))},
      {"put", error_of(store::put_record(*conn, "items", "a", "1", json::object()))},
      {"delete", error_of(store::delete_record(*conn, "items", "a", "1"))},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error, "no such table: records") << c.name;
}

TEST(Records, BadBodyGivesTheJsonReadersTextAndEndsTheListing) {
  auto conn = memory_db();
  ASSERT_TRUE(store::put_record(*conn, "items", "a", "1", rec("a", "1")).ok());
  exec_ok(*conn, "INSERT INTO records(kind,account,id,body) VALUES('items','a','2','{broken')");
  auto one = store::get_record(*conn, "items", "a", "2");
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error(), base::parse("{broken").error());
  auto all = store::list_records(*conn, "items");
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error(), one.error());
}

TEST(Records, InvalidUtf8IsRefusedNotStored) {
  auto conn = memory_db();
  EXPECT_FALSE(store::put_record(*conn, "items", "a", "1", rec("a", "1", {{"t", std::string("\xff")}})).ok());
  EXPECT_EQ(count_rows(*conn, "SELECT count(*) FROM records"), 0);
}

TEST(Records, LoadAccountReadsTheAccountsRecord) {
  auto shared = support::make_state();
  service::State& state = *shared;
  {
    auto g = service::lock_database(state);
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(store::put_record(g->conn(), store::kind::kAccounts, "live-1", "live-1",
                                  {{"id", "live-1"}, {"accountId", "live-1"}, {"mode", "live"}})
                    .ok());
  }
  auto acc = service::load_account(state, "live-1");
  ASSERT_TRUE(acc.ok());
  EXPECT_EQ((*acc)["mode"], "live");
  auto missing = service::load_account(state, "live-2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "记录不存在");
  EXPECT_EQ(missing.kind(), base::ErrorKind::not_found);
  EXPECT_TRUE(service::lock_database(state).ok());  // released again
}

// ---- audit ------------------------------------------------------------------------------------

TEST(Audit, NewestHundredOfHundredFiftyNewestFirst) {
  auto conn = memory_db();
  base::FixedClock clock(1'700'000'000'000);
  base::ScopedClock scoped(clock);
  auto empty = store::newest_audit(*conn);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, json::array());
  for (int i = 1; i <= 150; ++i) {
    clock.set(1'700'000'000'000 + i);
    ASSERT_TRUE(store::append_audit(*conn, "demo-a", "演示同步", "success", "第" + std::to_string(i)).ok());
  }
  auto logs = store::newest_audit(*conn);
  ASSERT_TRUE(logs.ok());
  ASSERT_EQ(logs->size(), 100u);
  EXPECT_EQ((*logs)[0]["id"], 150);
  EXPECT_EQ((*logs)[99]["id"], 51);
  EXPECT_EQ(base::dump((*logs)[0]).value(),
            R"({"accountId":"demo-a","action":"演示同步","detail":"第150","id":150,"status":"success","time":1700000000150})");
}

TEST(Audit, RowOfAnotherTypeEndsTheRead) {
  auto conn = memory_db();
  ASSERT_TRUE(store::append_audit(*conn, "a", "x", "success", "").ok());
  exec_ok(*conn, "INSERT INTO audit(account,action,status,detail,time) VALUES('a','x','success','', 'soon')");
  auto logs = store::newest_audit(*conn);
  ASSERT_FALSE(logs.ok());
  EXPECT_FALSE(logs.error().empty());
}

// ---- meta and dedup ---------------------------------------------------------------------------

TEST(MetaAndDedup, MarkersAndKeys) {
  auto conn = memory_db();
  EXPECT_FALSE(store::read_meta(*conn, "seed").value().has_value());
  ASSERT_TRUE(store::write_meta(*conn, "seed", "1").ok());
  ASSERT_TRUE(store::write_meta(*conn, "seed", "2").ok());
  EXPECT_EQ(store::read_meta(*conn, "seed").value(), "2");
  EXPECT_TRUE(store::insert_dedup(*conn, "k").value());
  EXPECT_FALSE(store::insert_dedup(*conn, "k").value());
  EXPECT_TRUE(store::has_dedup(*conn, "k").value());
  EXPECT_FALSE(store::has_dedup(*conn, "j").value());
}

// ---- credential rows --------------------------------------------------------------------------

namespace {

// A stand-in sealing: "t1:" + account + ":" + md5(account, text) + ":" + hex... enough to tell
// sealed from plain, bind the account and notice tampering.
class TestVault final : public store::CredentialVault {
 public:
  bool is_sealed(std::string_view stored) const override { return stored.starts_with("t1:"); }
  base::Result<std::string> seal(std::string_view plain, std::string_view account) override {
    if (fail_seal) return base::fail("keyring locked");
    return "t1:" + base::md5_hex(std::string(account) + "\n" + std::string(plain)) + ":" + std::string(plain);
  }
  base::Result<std::string> open(std::string_view sealed, std::string_view account) override {
    if (!is_sealed(sealed) || sealed.size() < 3 + 33) return base::fail("bad");
    std::string tag(sealed.substr(3, 32));
    std::string plain(sealed.substr(3 + 33));
    if (base::md5_hex(std::string(account) + "\n" + plain) != tag) return base::fail("bad");
    return plain;
  }
  bool fail_seal = false;
};

void put_row(store::Connection& conn, const std::string& account, const std::string& stored) {
  ASSERT_TRUE(store::write_credential_row(conn, account, stored).ok());
}

}  // namespace

TEST(Credentials, StoredFormsAndWhatTheyRead) {
  auto conn = memory_db();
  auto vault = std::make_shared<TestVault>();
  const store::Cookies jar = {{"_m_h5_tk", "t_1"}, {"cookie2", "c"}, {"unb", "2200"}};
  const std::string plain = R"({"_m_h5_tk":"t_1","cookie2":"c","unb":"2200"})";
  const std::string sealed = vault->seal(plain, "live-2200").value();
  std::string tampered = sealed;
  tampered.back() = tampered.back() == '}' ? ']' : '}';

  struct Case {
    const char* name;
    std::string stored;
    bool ok;
  } cases[] = {
      {"plain legacy object", plain, true},
      {"sealed for this row", sealed, true},
      {"sealed for another row", vault->seal(plain, "live-3300").value(), false},
      {"tampered", tampered, false},
      {"array", "[]", false},
      {"numeric value", R"({"unb":2200})", false},
      {"not JSON", "unb=2200", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    put_row(*conn, "live-2200", c.stored);
    auto got = store::load_credentials(*conn, vault.get(), "live-2200");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
      ASSERT_TRUE(got->has_value()) << c.name;
      EXPECT_EQ(**got, jar) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error(), "本地登录凭据格式异常，请重新登录") << c.name;
    }
  }
  auto none = store::load_credentials(*conn, vault.get(), "live-9");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(Credentials, SealedValueWithoutVaultIsMalformed) {
  auto conn = memory_db();
  TestVault vault;
  put_row(*conn, "live-1", vault.seal(R"({"unb":"1"})", "live-1").value());
  auto got = store::load_credentials(*conn, nullptr, "live-1");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "本地登录凭据格式异常，请重新登录");
  put_row(*conn, "live-1", R"({"unb":"1"})");
  EXPECT_TRUE(store::load_credentials(*conn, nullptr, "live-1").ok());
}

TEST(Credentials, SaveSealsThroughTheVaultAndReadsBack) {
  auto conn = memory_db();
  const store::Cookies jar = {{"unb", "2200"}, {"cookie2", "c\"q"}};
  // Without a vault nothing is written: a jar never reaches the table in clear text.
  auto unsealed = store::save_credentials(*conn, nullptr, "live-2200", jar);
  ASSERT_FALSE(unsealed.ok());
  EXPECT_EQ(unsealed.error(), "无法保存本地登录凭据");
  EXPECT_TRUE(testing_store::dump_table(*conn, "credentials").empty());

  auto vault = std::make_shared<TestVault>();
  ASSERT_TRUE(store::save_credentials(*conn, vault.get(), "live-2200", jar).ok());
  auto rows = store::read_credential_rows(*conn).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(vault->is_sealed(rows[0].stored));
  EXPECT_EQ(store::load_credentials(*conn, vault.get(), "live-2200").value().value(), jar);

  vault->fail_seal = true;
  auto failed = store::save_credentials(*conn, vault.get(), "live-2200", {{"unb", "2200"}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "无法保存本地登录凭据");
  EXPECT_EQ(store::load_credentials(*conn, vault.get(), "live-2200").value().value(), jar);  // row unchanged

  auto bad = store::save_credentials(*conn, vault.get(), "live-2200", {{"unb", std::string("\xff")}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "登录凭据无法保存");
}

TEST(Credentials, FailingQueryIsUnreadableAndFailingWriteIsNotSaved) {
  auto conn = memory_db();
  exec_ok(*conn, "DROP TABLE credentials");
  base::log::CaptureSink log;
  TestVault vault;
  auto got = store::load_credentials(*conn, &vault, "live-1");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "无法读取本地登录凭据");
  auto saved = store::save_credentials(*conn, &vault, "live-1", {{"unb", "1"}, {"cookie2", "c-value"}});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "无法保存本地登录凭据");
  // The user reads the fixed texts; SQLite's reasons are in the diagnostic log, one line each,
  // and the jar is not.
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u) << log.text();
  EXPECT_EQ(lines[0], "stallhand warn credentials: reading a row failed: no such table: credentials");
  EXPECT_EQ(lines[1], "stallhand warn credentials: writing the row failed: no such table: credentials");
  EXPECT_EQ(log.text().find("c-value"), std::string::npos);
}

// ---- account removal --------------------------------------------------------------------------

namespace {

void fill_two_accounts(store::Connection& conn) {
  for (const char* a : {"live-1", "live-2"}) {
    ASSERT_TRUE(store::put_record(conn, "accounts", a, a, rec(a, a)).ok());
    ASSERT_TRUE(store::put_record(conn, "sessions", a, "s", rec(a, "s")).ok());
    ASSERT_TRUE(store::write_credential_row(conn, a, "sealed").ok());
    ASSERT_TRUE(store::append_audit(conn, a, "添加账号", "success", "").ok());
  }
}

std::int64_t rows_of(store::Connection& conn, const std::string& account) {
  return count_rows(conn, "SELECT (SELECT count(*) FROM records WHERE account='" + account +
                              "') + (SELECT count(*) FROM credentials WHERE account='" + account +
                              "') + (SELECT count(*) FROM audit WHERE account='" + account + "')");
}

}  // namespace

TEST(RemoveAccountData, RemovesOnlyThatAccount) {
  auto conn = memory_db();
  fill_two_accounts(*conn);
  ASSERT_TRUE(store::remove_account_data(*conn, "live-1").ok());
  EXPECT_EQ(rows_of(*conn, "live-1"), 0);
  EXPECT_EQ(rows_of(*conn, "live-2"), 4);
  EXPECT_TRUE(store::remove_account_data(*conn, "live-nobody").ok());
  EXPECT_FALSE(conn->in_transaction());
}

TEST(RemoveAccountData, AllOrNothing) {
  struct Case {
    const char* trigger;
    const char* want;
  } cases[] = {
      {"CREATE TRIGGER t BEFORE DELETE ON credentials BEGIN SELECT RAISE(ABORT,'locked'); END",
       "无法移除本地登录凭据"},
      {"CREATE TRIGGER t BEFORE DELETE ON records BEGIN SELECT RAISE(ABORT,'records locked'); END",
       "records locked"},
      {"CREATE TRIGGER t BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT,'audit locked'); END", "audit locked"},
  };
  for (const auto& c : cases) {
    auto conn = memory_db();
    fill_two_accounts(*conn);
    exec_ok(*conn, c.trigger);
    auto s = store::remove_account_data(*conn, "live-1");
    ASSERT_FALSE(s.ok()) << c.trigger;
    EXPECT_EQ(s.error(), c.want);
    EXPECT_EQ(rows_of(*conn, "live-1"), 4) << c.trigger;
    EXPECT_FALSE(conn->in_transaction());
  }
}

TEST(RemoveAccountData, NestsInsideACallersTransaction) {
  auto conn = memory_db();
  fill_two_accounts(*conn);
  auto s = store::with_transaction(*conn, [&]() -> base::Status {
    BASE_TRY(store::remove_account_data(*conn, "live-1"));
    return base::fail("caller gave up");
  });
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(rows_of(*conn, "live-1"), 4);
}

// ---- kinds ------------------------------------------------------------------------------------

TEST(Kinds, SyncedSetsAndSnapshotKinds) {
  EXPECT_EQ(store::kSyncedKinds.size(), 14u);
  for (auto k : store::kSyncedKinds) {
    EXPECT_TRUE(store::is_synced_kind(k)) << k;
    auto fields = store::synced_fields(k);
    ASSERT_GE(fields.size(), 2u) << k;
    EXPECT_EQ(fields[0], "id");
    EXPECT_EQ(fields[1], "accountId");
  }
  for (auto k : {"staff", "customerProfiles", "outbox", "sync_payloads", "nope"}) {
    EXPECT_FALSE(store::is_synced_kind(k)) << k;
    EXPECT_TRUE(store::synced_fields(k).empty()) << k;
  }
  for (auto k : store::kSnapshotKinds) EXPECT_TRUE(store::find_kind(k) && store::find_kind(k)->in_snapshot) << k;
  EXPECT_EQ(store::synced_fields("drafts").back(), "ruleId");
  EXPECT_TRUE(store::is_demo_account("demo-yellow"));
  EXPECT_FALSE(store::is_demo_account("live-demo-1"));
}

namespace {

// The depth-limit bodies: `levels` arrays nested inside one object.
std::string nested(int levels) {
  return "{\"d\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// Bodies as other writers may have left them: each is either exactly what base::dump writes for
// what base::parse reads from it, or must be read and written again.
const std::vector<std::string>& unusual_bodies() {
  static const std::vector<std::string> bodies = {
      R"({"a":"q\"b\\c\n\r\t\b\f\u0000\u0001\u001f","id":"e"})",
      R"({"a":"\/","id":"slash"})",
      R"({"a":"\u00e9\u0041","id":"u-escapes"})",
      R"({"a":"\u001F","id":"upper-hex"})",
      R"({"a":"\u000a","id":"long-newline"})",
      R"({"a":"\ud83d\ude00","id":"surrogates"})",
      "{\"a\":\"栗舍 \x7f 😀\",\"id\":\"utf8\"}",
      R"({"n":[18446744073709551615,-9223372036854775808,9223372036854775807,0,-1]})",
      R"({"n":[18446744073709551616]})",
      R"({"n":[-9223372036854775809]})",
      R"({"n":[-0]})",
      R"({"n":[1.5,-0.0,0.1,1e+100,1e-07,5e-324,1.7976931348623157e+308]})",
      R"({"n":[1e5]})",
      R"({"n":[1E+2]})",
      R"({"n":[1.50]})",
      R"({"n":[1.0e2]})",
      R"({"n":[100000000000000000000.0]})",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"B":1,"a":2,"b":{"":[],"y":{},"z":null}})",
      "{\"a\":\"\x7f\",\"\xc3\xa9\":1}",
      R"({"a":"x\"","a!":1})",
      R"({"a!":1,"a\"":2})",
      R"( {"a":1})",
      R"({"a" :1})",
      R"({"a":[1, 2]})",
      R"([true,false,null,"x",{}])",
      R"("text")",
      "7",
      nested(512),
  };
  return bodies;
}

}  // namespace

TEST(Records, StoredFormIsExactlyWhatTheWriterWrites) {
  std::vector<std::string> bodies = unusual_bodies();
  // And bodies that are not JSON at all, or not of valid UTF-8, or nested too deep.
  for (std::string bad : {"{not json", "", "{\"a\":1}x", "{\"a\":\"\xff\"}", "{\"a\":\"\xed\xa0\x80\"}",
                          "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\x01\"}", "{\"a\":01}", "{\"a\":1.}", "{\"a\":.5}",
                          "{\"a\":tru}", "[1,]", "{\"a\":1,}", "{\"n\":[1e400]}"}) {
    bodies.push_back(bad);
  }
  bodies.push_back(nested(513));
  bodies.push_back(std::string("{\"a\":1}\0", 8));
  for (const std::string& body : bodies) {
    base::Result<json> read = base::parse(body);
    const bool rewritten_same = read.ok() && base::dump(*read).value_or("") == body;
    EXPECT_EQ(store::in_stored_form(body), rewritten_same) << body;
  }
  // What the writer writes is always in the stored form.
  for (const std::string& body : unusual_bodies()) {
    base::Result<json> read = base::parse(body);
    if (!read.ok()) continue;
    EXPECT_TRUE(store::in_stored_form(base::dump(*read).value())) << body;
  }
}

TEST(Records, RecordListFromStoredTextEqualsTheRewrittenList) {
  auto conn = memory_db();
  int i = 0;
  for (const std::string& body : unusual_bodies()) {
    ASSERT_TRUE(store::insert_record_text(*conn, "items", "a", std::to_string(i++), body).ok());
  }
  ASSERT_TRUE(store::put_record(*conn, "items", "b", "owned", rec("b", "owned", {{"t", "栗"}})).ok());
  ASSERT_TRUE(store::insert_record_text(*conn, "items", "b", "spaced", R"({ "accountId" : "b" })").ok());
  ASSERT_TRUE(store::insert_record_text(*conn, "items", "b", "other", R"({"accountId":"bb","x":1})").ok());
  ASSERT_TRUE(store::insert_record_text(*conn, "items", "b", "number", R"({"accountId":7})").ok());

  auto expected = [&](const store::RecordOwner* only) {
    json list = json::array();
    std::vector<json> records = store::list_records(*conn, "items").value();
    for (json& r : records)
      if (only == nullptr || store::owned_by(r, *only)) list.push_back(std::move(r));
    return base::dump(list).value();
  };
  std::string whole;
  ASSERT_TRUE(store::append_record_list(*conn, "items", whole).ok());
  EXPECT_EQ(whole, expected(nullptr));
  const store::RecordOwner b{"accountId", "b"};
  std::string only_b;
  ASSERT_TRUE(store::append_record_list(*conn, "items", only_b, &b).ok());
  EXPECT_EQ(only_b, expected(&b));
  EXPECT_EQ(base::parse(only_b)->size(), 2u);

  // One body that is not JSON (or nested too deep) fails the whole list with the reader's text.
  for (const auto& [body, text] : {std::pair<std::string, std::string>{"{not json", "JSON 格式无效"},
                                   {nested(513), "JSON 嵌套层数过多"}}) {
    auto broken = memory_db();
    ASSERT_TRUE(store::put_record(*broken, "items", "a", "1", rec("a", "1")).ok());
    ASSERT_TRUE(store::insert_record_text(*broken, "items", "a", "2", body).ok());
    std::string out;
    base::Status listed = store::append_record_list(*broken, "items", out);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), text);
  }
}
