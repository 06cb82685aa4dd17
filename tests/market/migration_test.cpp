// The start-up pass that fills missing pictures from stored whole marketplace answers.
#include <gtest/gtest.h>

#include "market/migration.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

using base::json;

namespace {

// Fixture giving each test a fresh in-memory database. put goes through the record store. put_raw
// inserts a whole stored answer as kind "sync_payloads", with the answer's list name ("items" or
// "sessions") as its id. dump renders every row in insertion order, so a before/after comparison
// shows any rewritten, added or removed row.
class LegacyPayloads : public ::testing::Test {
 protected:
  LegacyPayloads() : conn_(store::open_database(":memory:").value()) {}

  void put(const std::string& kind, const std::string& account, const std::string& id, const json& body) {
    ASSERT_TRUE(store::put_record(*conn_, kind, account, id, body).ok());
  }
  void put_raw(const std::string& account, const std::string& id, const std::string& body) {
    // The body is written as the exact text given, bypassing put_record, so a test can store text
    // that is not JSON at all.
    auto q = conn_->query("INSERT INTO records(kind,account,id,body) VALUES('sync_payloads',?1,?2,?3)");
    q->bind(1, account).bind(2, id).bind(3, body);
    ASSERT_TRUE(q->run().ok());
  }
  json get(const std::string& kind, const std::string& account, const std::string& id) {
    return store::get_record(*conn_, kind, account, id).value();
  }
  std::vector<std::string> dump() {
    std::vector<std::string> rows;
    // Rows are ordered by rowid, and an in-place update keeps its rowid, so two dumps line up row
    // for row.
    auto q = conn_->query("SELECT kind||'|'||account||'|'||id||'|'||body FROM records ORDER BY rowid");
    while (q->step().value()) rows.emplace_back(q->column_text(0));
    return rows;
  }

  std::unique_ptr<store::Connection> conn_;
};

// i1 has a protocol-relative picture that must come out as https. i2 already has a picture in the
// store, so nothing may replace it. i3 points at a host outside the accepted list. "not-stored"
// has no stored item and must not create one.
json items_answer() {
  return {{"data",
           {{"itemCards",
             json::array({{{"itemId", "i1"}, {"picUrl", "//img.alicdn.com/i1.jpg"}},
                          {{"itemId", "i2"}, {"picUrl", "https://img.alicdn.com/i2-new.jpg"}},
                          {{"itemId", "i3"}, {"picUrl", "https://evil.example/i3.jpg"}},
                          {{"itemId", "not-stored"}, {"picUrl", "https://img.alicdn.com/x.jpg"}}})}}}};
}

// Pictures here sit under itemInfo.mainPic. Session "s1" is stored and "s-gone" is not, so both
// the session record and a bare item lookup are exercised.
json sessions_answer() {
  return {{"sessionList",
           json::array({{{"session",
                          {{"sessionId", "s1"},
                           {"itemInfo", {{"itemId", "i4"}, {"mainPic", "https://gw.alicdn.com/i4.jpg"}}}}}},
                        {{"session",
                          {{"sessionId", "s-gone"},
                           {"itemInfo", {{"itemId", "i5"}, {"mainPic", "https://gw.alicdn.com/i5.jpg"}}}}}}})}};
}

// With no sync_payloads row the pass has nothing to read, so an item with an empty picture stays
// exactly as it was.
TEST_F(LegacyPayloads, NothingToDo) {
  put("items", "live-1", "i1", {{"id", "i1"}, {"imageUrl", ""}});
  auto before = dump();
  ASSERT_TRUE(store::migrate_legacy_payloads(*conn_).ok());
  EXPECT_EQ(dump(), before);
}

TEST_F(LegacyPayloads, FillsOnlyEmptyPicturesAndCreatesNothing) {
  // Extra fields (title, accountId, priceFen) are present so the test can show that only imageUrl
  // changes.
  put("items", "live-1", "i1", {{"id", "i1"}, {"accountId", "live-1"}, {"title", "保留"}, {"imageUrl", ""}, {"priceFen", 5}});
  put("items", "live-1", "i2", {{"id", "i2"}, {"imageUrl", "https://img.alicdn.com/i2-old.jpg"}});
  put("items", "live-1", "i3", {{"id", "i3"}});
  put("items", "live-1", "i4", {{"id", "i4"}, {"imageUrl", 7}});  // not a text: counts as empty
  put("items", "live-1", "i5", {{"id", "i5"}, {"imageUrl", ""}});
  put("sessions", "live-1", "s1", {{"id", "s1"}, {"buyer", "甲"}});
  put("items", "live-2", "i1", {{"id", "i1"}, {"imageUrl", ""}});  // another shop's item of the same id
  // Both answers belong to live-1, so only live-1's records may be touched.
  put_raw("live-1", "items", items_answer().dump());
  put_raw("live-1", "sessions", sessions_answer().dump());
  // The count includes the two payload rows. An equal count afterwards means no payload row was
  // deleted and no item was created for "not-stored".
  std::size_t rows_before = dump().size();

  ASSERT_TRUE(store::migrate_legacy_payloads(*conn_).ok());

  EXPECT_EQ(get("items", "live-1", "i1"), (json{{"id", "i1"}, {"accountId", "live-1"}, {"title", "保留"},
                                                  {"imageUrl", "https://img.alicdn.com/i1.jpg"}, {"priceFen", 5}}));
  EXPECT_EQ(get("items", "live-1", "i2")["imageUrl"], "https://img.alicdn.com/i2-old.jpg");
  EXPECT_FALSE(get("items", "live-1", "i3").contains("imageUrl"));  // a refused host fills nothing
  EXPECT_EQ(get("items", "live-1", "i4")["imageUrl"], "https://gw.alicdn.com/i4.jpg");
  // The session "s-gone" is not stored, its item still gets the picture.
  EXPECT_EQ(get("items", "live-1", "i5")["imageUrl"], "https://gw.alicdn.com/i5.jpg");
  // The stored session gains itemImageUrl from its own answer entry, and its other fields are
  // kept.
  EXPECT_EQ(get("sessions", "live-1", "s1"),
            (json{{"id", "s1"}, {"buyer", "甲"}, {"itemImageUrl", "https://gw.alicdn.com/i4.jpg"}}));
  // live-2 has no answer of its own, so its item with the same id stays empty.
  EXPECT_EQ(get("items", "live-2", "i1")["imageUrl"], "");
  EXPECT_EQ(dump().size(), rows_before);

  // A second run must change nothing, because every picture it could fill is no longer empty.
  auto after = dump();
  ASSERT_TRUE(store::migrate_legacy_payloads(*conn_).ok());
  EXPECT_EQ(dump(), after);
}

// An answer that is not JSON (live-1) and one whose card has no itemId (live-3) are passed over
// without failing the pass, and live-2's valid answer is still applied.
TEST_F(LegacyPayloads, UnreadableAnswersAreSkipped) {
  put("items", "live-1", "i1", {{"id", "i1"}, {"imageUrl", ""}});
  put("items", "live-2", "i1", {{"id", "i1"}, {"imageUrl", ""}});
  put_raw("live-1", "items", "{not json");
  put_raw("live-3", "items", R"({"itemCards":[{"title":"no id"}]})");
  put_raw("live-2", "items", items_answer().dump());
  ASSERT_TRUE(store::migrate_legacy_payloads(*conn_).ok());
  // live-1's only answer is unreadable, so its picture stays empty.
  EXPECT_EQ(get("items", "live-1", "i1")["imageUrl"], "");
  EXPECT_EQ(get("items", "live-2", "i1")["imageUrl"], "https://img.alicdn.com/i1.jpg");
}

// The temporary trigger aborts any update of a row whose id is 'i1'. live-0's i4 is filled first,
// then live-9's i1 fails, so the whole pass must be undone.
TEST_F(LegacyPayloads, FailedWriteRollsBackThePass) {
  // live-0 comes first whichever order the rows are read in (insertion or key order).
  put("items", "live-0", "i4", {{"id", "i4"}, {"imageUrl", ""}});
  put("items", "live-9", "i1", {{"id", "i1"}, {"imageUrl", ""}});
  put_raw("live-0", "sessions", sessions_answer().dump());
  put_raw("live-9", "items", items_answer().dump());
  // RAISE(ABORT, msg) makes SQLite fail the statement with msg as its error text, which the pass
  // is expected to return unchanged.
  ASSERT_TRUE(conn_->exec("CREATE TEMP TRIGGER no_i1 BEFORE UPDATE ON records WHEN old.id='i1' "
                          "BEGIN SELECT RAISE(ABORT,'写入失败'); END").ok());
  auto before = dump();
  auto r = store::migrate_legacy_payloads(*conn_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "写入失败");
  EXPECT_EQ(dump(), before);  // live-0's item was filled first and rolled back with the rest
  // No transaction may be left open after the failure, or later work on this connection would run
  // inside it.
  EXPECT_FALSE(conn_->in_transaction());
}

}  // namespace
