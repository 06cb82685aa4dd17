// The local action dispatcher: names, snapshot, drafts, demo messages and shop records.
#include <gtest/gtest.h>

#include <cstring>

#include "base/codec.hpp"
#include "base/log.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/outbox/outbox.hpp"
#include "store/changes.hpp"
#include "store/demo/seed.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"
#include "support/state.hpp"
#include "support/temp_dir.hpp"
#include "../support.hpp"

namespace shoptest {
namespace {

// Well-known signatures padded with zero bytes to 28 to 32 bytes, above the 12-byte minimum. The
// "too few bytes" case cuts kPng to 11.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
const std::string kJpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(24, '\0');
const std::string kGif = "GIF89a" + std::string(24, '\0');
const std::string kWebp = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + std::string(16, '\0');

// Builds a Base64 data URL with the declared MIME type. The demo image cases vary the type and the
// bytes separately.
std::string data_url(const std::string& mime, const std::string& bytes) {
  return "data:" + mime + ";base64," + base::base64_encode(bytes);
}

// The lookup is exact. A different case, a trailing space, the empty name and "sync_items" all get
// the unknown-action text.
TEST_F(ShopTest, ActionsAreFoundByExactName) {
  for (const char* name : {"Snapshot", "snapshot ", "draft_Save", "rental_Save", "rental_save ",
                           "sync_items", ""}) {
    EXPECT_EQ(text_of(local(name, json::object())), "未知本地操作") << name;
  }
}

// The snapshot always has 20 keys. When empty, every list and every kind's rowids are empty arrays
// and the revision is a string. Outbox and sync payloads never appear as keys.
TEST_F(ShopTest, SnapshotHoldsEveryKindAndTheNewestHundredLogs) {
  auto empty = local("snapshot", json::object());
  ASSERT_TRUE(empty.ok()) << empty.error();
  ASSERT_EQ(empty->size(), 20u);
  EXPECT_TRUE((*empty)["revision"].is_string());
  ASSERT_EQ((*empty)["rowids"].size(), store::kSnapshotKinds.size());
  for (const auto& [key, value] : empty->items()) {
    if (key == "revision") continue;
    if (key == "rowids") {
      for (const auto& [kind, ids] : value.items()) EXPECT_EQ(ids, json::array()) << kind;
      continue;
    }
    EXPECT_EQ(value, json::array()) << key;
  }

  add_demo();
  add_session(kDemo, "S1");
  put(store::kind::kOutbox, {{"id", "r1"}, {"accountId", kDemo}});
  put(store::kind::kSyncPayloads, {{"id", "items"}, {"accountId", kDemo}});
  put(store::kind::kStaff, {{"id", kDemo}, {"accountId", kDemo}});
  // Adds 150 audit rows. Only the newest 100 are expected, newest first, from id 150 down to 51.
  for (int i = 1; i <= 150; ++i) exec("INSERT INTO audit(account,action,status,detail,time) VALUES('a','x','success','" + std::to_string(i) + "',1)");
  auto snap = local("snapshot", json::object());
  ASSERT_TRUE(snap.ok()) << snap.error();
  EXPECT_EQ(snap->size(), 20u);
  EXPECT_FALSE(snap->contains("outbox"));
  // The outbox entry r1 has no status, so it is not listed as unsettled.
  EXPECT_EQ((*snap)["unsettledSends"], json::array());
  EXPECT_FALSE(snap->contains("sync_payloads"));
  EXPECT_EQ((*snap)["sessions"].size(), 1u);
  EXPECT_EQ((*snap)["staff"].size(), 1u);
  const json& logs = (*snap)["logs"];
  ASSERT_EQ(logs.size(), 100u);
  EXPECT_EQ(logs.front()["id"], 150);
  EXPECT_EQ(logs.back()["id"], 51);

  // One body that is not JSON fails the whole snapshot.
  exec("INSERT INTO records(kind,account,id,body) VALUES('rentals','x','bad','{not json')");
  // The malformed rentals body is parsed for the whole-shop snapshot, which then fails.
  auto broken = local("snapshot", json::object());
  EXPECT_FALSE(broken.ok());
}

// Sends whose outcome is not settled reach every window (and a restarted one) through the
// snapshot, as stored and in storage order; settled ones and unreadable entries do not.
TEST_F(ShopTest, SnapshotListsTheUnsettledSends) {
  // Builds an outbox entry for the live shop with the given id and status.
  auto entry = [](const char* id, const char* status) {
    return json{{"id", id},     {"accountId", kLive}, {"sessionId", "50001"},
                {"text", "明天发货"}, {"status", status},   {"time", kNow}};
  };
  // Of the statuses, only unknown, preparing and submitted count as unsettled. Sent and failed are
  // dropped, and so is r-none, which has no status.
  put(store::kind::kOutbox, entry("r-unknown", "unknown"));
  put(store::kind::kOutbox, entry("r-sent", "sent"));
  put(store::kind::kOutbox, entry("r-preparing", "preparing"));
  put(store::kind::kOutbox, entry("r-failed", "failed"));
  json picture = entry("r-submitted", "submitted");
  picture["text"] = "[图片]";
  picture["image"] = {{"url", "https://img.alicdn.com/a.png"}, {"width", 1}, {"height", 1}, {"type", 0}};
  put(store::kind::kOutbox, picture);
  put(store::kind::kOutbox, {{"id", "r-none"}, {"accountId", kLive}});
  // A body that is not JSON at all is skipped here rather than failing the snapshot.
  exec("INSERT INTO records(kind,account,id,body) VALUES('outbox','" + std::string(kLive) + "','r-bad','{not json')");
  // Bodies SQLite's JSON functions take and our reader refuses: a text that is not UTF-8, and
  // nesting past the reader's depth. Left out and logged by request id, never with their text.
  const std::string head = "'{\"accountId\":\"" + std::string(kLive) + "\",\"sessionId\":\"50001\",\"status\":\"unknown\",";
  // The concatenation places a lone 0xFF byte inside the text member, so the stored body is not
  // valid UTF-8.
  exec("INSERT INTO records(kind,account,id,body) VALUES('outbox','" + std::string(kLive) + "','r-utf8'," + head +
       "\"text\":\"秘密' || CAST(X'FF' AS TEXT) || '\"}')");
  // Nests one level past base::kMaxJsonDepth inside member "x".
  exec("INSERT INTO records(kind,account,id,body) VALUES('outbox','" + std::string(kLive) + "','r-deep'," + head + "\"text\":\"秘密\",\"x\":" +
       std::string(base::kMaxJsonDepth + 1, '[') + std::string(base::kMaxJsonDepth + 1, ']') + "}')");
  // The order is storage order: the picture was put after the dropped entries, so it comes last.
  const json expected = json::array({entry("r-unknown", "unknown"), entry("r-preparing", "preparing"), picture});
  // Captures the log written while the snapshot runs.
  base::log::CaptureSink log;
  auto snap = local("snapshot", json::object());
  ASSERT_TRUE(snap.ok()) << snap.error();
  EXPECT_EQ((*snap)["unsettledSends"], expected);
  EXPECT_NE(log.text().find("r-utf8"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("r-deep"), std::string::npos) << log.text();
  // The entries left out are named in the log by id, while their text never appears.
  EXPECT_EQ(log.text().find("秘密"), std::string::npos) << log.text();
}

// The snapshot as it was made before it was written from the stored text: every body read into a
// tree and the whole object written with base::dump; with the revision and every kept record's
// rowid.
std::string rewritten_snapshot(store::Connection& conn, const std::optional<std::string>& account) {
  // Builds the expected answer independently. For each snapshot kind it takes the parsed records
  // and the rowids in rowid order, both kept only for the given account. It adds the revision from
  // the record clock plus the filtered logs and unsettled sends, then dumps the whole tree once.
  json out = json::object();
  // With no account every record is kept. Otherwise a record stays only when store::owned_by
  // matches it under `key`.
  auto keep = [&](json list, std::string_view key) {
    if (!account) return list;
    json kept = json::array();
    for (json& r : list)
      if (store::owned_by(r, {key, *account})) kept.push_back(std::move(r));
    return kept;
  };
  for (std::string_view kind : store::kSnapshotKinds) {
    // Accounts are owned through their own id, and every other kind through accountId.
    const std::string_view key = kind == store::kind::kAccounts ? "id" : "accountId";
    out[std::string(kind)] = keep(json(store::list_records(conn, kind).value()), key);
    json rowids = json::array();
    auto q = conn.query_once("SELECT rowid,body FROM records WHERE kind='" + std::string(kind) + "' ORDER BY rowid").value();
    while (q.step().value()) {
      // Each body is parsed again here so the rowid list is filtered exactly like the records.
      if (!account || store::owned_by(base::parse(q.column_text(1)).value(), {key, *account}))
        rowids.push_back(q.column_int64(0));
    }
    out["rowids"][std::string(kind)] = std::move(rowids);
  }
  out["revision"] = store::revision_text(store::read_record_clock(conn).value());
  out["logs"] = keep(store::newest_audit(conn).value(), "accountId");
  out["unsettledSends"] = keep(json(service::unsettled_entries(conn).value()), "accountId");
  return base::dump(out).value();
}

TEST_F(ShopTest, SnapshotFromStoredTextIsTheRewrittenAnswer) {
  // Seeds the demo workspace, then adds an audit detail containing a quote, a newline and a CJK
  // character.
  with_conn([](store::Connection& c) { return store::seed_demo_workspace(c).ok(); });
  exec("INSERT INTO audit(account,action,status,detail,time) VALUES('demo-shop','x','success','d\"\n栗',1)");
  // Bodies other writers may have left: escapes, numbers, order and spacing the writer would not use.
  for (const char* body : {R"({"accountId":"demo-shop","id":"u1","t":"\u00e9\/😀"})",
                           R"({"id":"u2","accountId":"demo-shop","n":[1E2,-0,18446744073709551616]})",
                           R"({ "accountId":"other","id":"u3","x":"q\"\u0001"})"}) {
    // The id is the body's length as text.
    exec(std::string("INSERT INTO records(kind,account,id,body) VALUES('items','x','") + std::to_string(std::strlen(body)) + "','" + body +
         "')");
  }
  std::optional<std::string> shop;
  with_conn([&](store::Connection& c) {
    // The first stored account, used below as the single-shop view.
    shop = store::list_records(c, store::kind::kAccounts).value().at(0)["id"].get<std::string>();
    return 0;
  });
  // Three views: every shop, the first shop, and "other", which owns only u3.
  for (const std::optional<std::string>& account : {std::optional<std::string>(), shop, std::optional<std::string>("other")}) {
    base::Result<json> written = service::snapshot(*state, account);
    ASSERT_TRUE(written.ok()) << written.error();
    // The answer carries its written text, and dumping the answer must give the same bytes as the
    // rewrite.
    ASSERT_NE(base::written_text(*written), nullptr);
    const std::string expected = with_conn([&](store::Connection& c) { return rewritten_snapshot(c, account); });
    EXPECT_EQ(base::dump(*written).value(), expected) << account.value_or("(every shop)");
  }
  // One stored body that is not JSON still fails the whole answer, with the reader's text.
  exec("INSERT INTO records(kind,account,id,body) VALUES('rentals','x','bad','{\"accountId\":\"other\",')");
  // "zzz" owns nothing, yet the bad body still fails the answer, with the reader's text.
  for (const std::optional<std::string>& account : {std::optional<std::string>(), std::optional<std::string>("zzz")}) {
    base::Result<json> broken = service::snapshot(*state, account);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "JSON 格式无效");
  }
}

// draft_save trims, including the ideographic space in `blank`, and refuses blank text or more
// than 8000 bytes. draft_store keeps the text as typed up to 16000 bytes. A blank or missing text
// removes the draft.
TEST_F(ShopTest, DraftSaveTrimsAndDraftStoreKeepsWhatWasTyped) {
  add_demo();
  add_session(kDemo, "S1");
  const std::string blank = "   \u3000 ";
  struct Case {
    std::string name, action;
    json text;
    std::string expect;
    // Carries over between cases, since each case acts on the same draft.
    std::optional<std::string> stored;  // the draft's text afterwards; none: no draft
  } cases[] = {
      {"save trims", "draft_save", "  你好  ", "", "你好"},
      {"save refuses blank", "draft_save", blank, "text 不能为空且不能超过 8000 字节", "你好"},
      {"save refuses 8001 bytes", "draft_save", std::string(8001, 'x'), "text 不能为空且不能超过 8000 字节", "你好"},
      {"store keeps spaces", "draft_store", "  你好  ", R"({"ok":true})", "  你好  "},
      {"store of 16000 bytes", "draft_store", std::string(16000, 'y'), R"({"ok":true})", std::string(16000, 'y')},
      {"store of 16001 bytes", "draft_store", std::string(16001, 'y'), "草稿过长", std::string(16000, 'y')},
      {"store blank removes", "draft_store", blank, R"({"ok":true})", std::nullopt},
      {"store blank again", "draft_store", blank, R"({"ok":true})", std::nullopt},
      {"store without text removes", "draft_store", nullptr, R"({"ok":true})", std::nullopt},
  };
  for (const auto& c : cases) {
    json payload = {{"accountId", kDemo}, {"sessionId", "S1"}};
    // A null text leaves the member out, so the last case sends no text at all.
    if (!c.text.is_null()) payload["text"] = c.text;
    auto r = local(c.action, payload);
    if (c.expect.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      // Only the first case expects an empty text, so only the trimmed draft_save answer is
      // checked in full here.
      EXPECT_EQ(*r, (json{{"accountId", kDemo}, {"id", "S1"}, {"sessionId", "S1"}, {"text", "你好"}, {"time", kNow}}));
    } else {
      EXPECT_EQ(text_of(r), c.expect) << c.name;
    }
    auto draft = find(store::kind::kDrafts, kDemo, "S1");
    EXPECT_EQ(draft.has_value(), c.stored.has_value()) << c.name;
    if (draft && c.stored) {
      EXPECT_EQ((*draft)["text"], *c.stored) << c.name;
    }
  }
  // An unknown session is refused by both actions, and no draft is created for it.
  EXPECT_EQ(text_of(local("draft_save", {{"accountId", kDemo}, {"sessionId", "nope"}, {"text", "x"}})), "记录不存在");
  EXPECT_EQ(text_of(local("draft_store", {{"accountId", kDemo}, {"sessionId", "nope"}, {"text", "x"}})), "记录不存在");
  EXPECT_FALSE(find(store::kind::kDrafts, kDemo, "nope").has_value());
}

TEST_F(ShopTest, DemoSendWritesEverythingOrNothing) {
  add_demo();
  add_live();
  add_session(kDemo, "S1");
  add_session(kLive, "L1");
  put(store::kind::kDrafts, {{"id", "S1"}, {"accountId", kDemo}, {"sessionId", "S1"}, {"text", "草稿"}});

  // A live shop cannot send demo messages.
  EXPECT_EQ(text_of(local("demo_send", {{"accountId", kLive}, {"sessionId", "L1"}, {"text", "hi"}})),
            "真实消息请在官方聊天窗口发送");

  // A failing audit write takes the message, the conversation and the draft removal with it.
  fail_inserts("audit");
  EXPECT_EQ(text_of(local("demo_send", {{"accountId", kDemo}, {"sessionId", "S1"}, {"text", "hi"}})), "disk refused");
  EXPECT_TRUE(all(store::kind::kMessages).empty());
  EXPECT_EQ(find(store::kind::kSessions, kDemo, "S1")->at("unread"), 3);
  EXPECT_TRUE(find(store::kind::kDrafts, kDemo, "S1").has_value());
  // Removes the failing trigger so the next send can write.
  exec("DROP TRIGGER fail_audit");

  // The successful send trims the text, marks it mine, zeroes unread, updates lastText and time,
  // removes the draft and writes one audit row.
  auto sent = local("demo_send", {{"accountId", kDemo}, {"sessionId", "S1"}, {"text", " hi "}});
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ((*sent)["text"], "hi");
  EXPECT_EQ((*sent)["mine"], true);
  json session = *find(store::kind::kSessions, kDemo, "S1");
  EXPECT_EQ(session["unread"], 0);
  EXPECT_EQ(session["lastText"], "hi");
  EXPECT_EQ(session["time"], kNow);
  EXPECT_FALSE(find(store::kind::kDrafts, kDemo, "S1").has_value());
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0]["action"], "演示消息");
  EXPECT_EQ(audit()[0]["detail"], "消息仅写入本地演示数据");
}

// Only a Base64 data URL whose declared type matches the bytes is accepted. SVG, a mismatched or
// unknown body, a missing marker, a web address and 11 bytes are all refused.
TEST_F(ShopTest, DemoImageAcceptsOnlyAPictureOfTheDeclaredType) {
  add_demo();
  add_session(kDemo, "S1");
  struct Case {
    std::string name, url;
    bool accepted;
  } cases[] = {
      {"png", data_url("image/png", kPng), true},
      {"jpeg", data_url("image/jpeg", kJpeg), true},
      {"gif", data_url("image/gif", kGif), true},
      {"webp", data_url("image/webp", kWebp), true},
      {"svg", data_url("image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'><script>x()</script></svg>"), false},
      {"png bytes declared as jpeg", data_url("image/jpeg", kPng), false},
      {"text declared as png", data_url("image/png", "not a picture at all, really"), false},
      {"not Base64", "data:image/png;base64,@@@@", false},
      {"no base64 marker", "data:image/png," + base::base64_encode(kPng), false},
      {"web address", "https://img.alicdn.com/a.png", false},
      {"only the prefix", "data:image", false},
      {"too few bytes", data_url("image/png", kPng.substr(0, 11)), false},
  };
  for (const auto& c : cases) {
    auto r = local("demo_image", {{"accountId", kDemo}, {"sessionId", "S1"}, {"imageUrl", c.url}});
    if (c.accepted) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ((*r)["imageUrl"], c.url);
      EXPECT_EQ((*r)["text"], "[图片]");
    } else {
      EXPECT_EQ(text_of(r), "图片无效") << c.name;
    }
  }
  // One message for each of the four accepted cases.
  EXPECT_EQ(all(store::kind::kMessages).size(), 4u);
  json session = *find(store::kind::kSessions, kDemo, "S1");
  EXPECT_EQ(session["lastText"], "[图片]");
  EXPECT_EQ(session["unread"], 3);  // unlike a demo text, a picture leaves unread alone
  EXPECT_TRUE(audit().empty());

  add_live();
  // Session S1 belongs to the demo shop, yet the live shop gets the demo-only text. The shop's
  // mode is therefore checked before its session.
  EXPECT_EQ(text_of(local("demo_image", {{"accountId", kLive}, {"sessionId", "S1"}, {"imageUrl", data_url("image/png", kPng)}})),
            "仅用于本地演示");
}

// read_local zeroes unread in both the answer and the store.
TEST_F(ShopTest, ReadLocalAndAccountRecords) {
  add_live(kLive, {{"status", "expired"}});
  add_session(kLive, "S1");
  auto read = local("read_local", {{"accountId", kLive}, {"sessionId", "S1"}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)["unread"], 0);
  EXPECT_EQ(find(store::kind::kSessions, kLive, "S1")->at("unread"), 0);

  // The limit is 180 bytes, so 181 is refused.
  EXPECT_EQ(text_of(local("account_rename", {{"accountId", kLive}, {"name", std::string(181, 'n')}})),
            "name 不能为空且不能超过 180 字节");
  auto renamed = local("account_rename", {{"accountId", kLive}, {"name", " 新店 "}});
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ((*renamed)["name"], "新店");
  EXPECT_EQ((*renamed)["status"], "expired");  // only the name changes

  EXPECT_EQ(text_of(local("account_remove", {{"accountId", "live-404"}})), "记录不存在");
  exec("INSERT INTO audit(account,action,status,detail,time) VALUES('" + std::string(kLive) + "','x','success','',1)");
  // Removal takes the shop's sessions, the account, its audit rows and its credential rows.
  EXPECT_EQ(text_of(local("account_remove", {{"accountId", kLive}})), R"({"ok":true})");
  EXPECT_TRUE(all(store::kind::kSessions).empty());
  EXPECT_TRUE(all(store::kind::kAccounts).empty());
  EXPECT_TRUE(audit().empty());
  EXPECT_EQ(with_conn([](store::Connection& c) { return store::read_credential_rows(c).value().size(); }), 0u);
}

// Another process holding the database file's write lock past the wait: the removal ends with the
// store's text for a busy database and removes nothing; once the lock is free it goes through.
TEST_F(ShopTest, AnAccountRemovalOutlastedByAnotherWriterRemovesNothing) {
  // The database file is opened in a temporary directory so that a second connection can share it.
  support::TempDir dir;
  const std::string path = dir.file("assistant.sqlite3");
  state->db = std::make_shared<store::Database>(store::open_database(path).value());
  add_live();
  auto other = store::open_database(path).value();
  // BEGIN IMMEDIATE takes the write lock and holds it until the COMMIT below.
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE; INSERT INTO meta(key,value) VALUES('other','1')").ok());
  // A 100 ms wait, which expires while the other writer still holds the lock.
  support::set_busy_timeout(*state->db, 100);
  // The removal answers with the busy text, and the account is still there.
  EXPECT_EQ(text_of(local("account_remove", {{"accountId", kLive}})), store::kDatabaseBusy);
  EXPECT_TRUE(find(store::kind::kAccounts, kLive, kLive));
  ASSERT_TRUE(other->exec("COMMIT").ok());
  // Once the lock is released, the same removal succeeds.
  EXPECT_EQ(text_of(local("account_remove", {{"accountId", kLive}})), R"({"ok":true})");
  EXPECT_TRUE(all(store::kind::kAccounts).empty());
}

TEST_F(ShopTest, AccountImportAddsTheShop) {
  // Cookies without unb, cookie2 and _m_h5_tk are refused with the sign-in text.
  auto bad = local("account_import", {{"cookies", "foo=bar"}});
  EXPECT_EQ(text_of(bad), "缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录");
  auto added = local("account_import", {{"cookies", "unb=2200555; cookie2=c; _m_h5_tk=t_1"}, {"name", " 租赁店 "}});
  ASSERT_TRUE(added.ok()) << added.error();
  // The new shop's id is "live-" followed by the unb value, and its name is trimmed.
  EXPECT_EQ((*added)["id"], "live-2200555");
  EXPECT_EQ((*added)["name"], "租赁店");
  // The _m_h5_tk value is stored as the shop's token.
  EXPECT_EQ(stored_token("live-2200555"), "t_1");
  // Adding a shop writes an audit row.
  EXPECT_EQ(audit()[0]["action"], "添加账号");
}

}  // namespace
}  // namespace shoptest
