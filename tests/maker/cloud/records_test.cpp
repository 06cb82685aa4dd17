// Cloud copies, keys and the id rule, the sync tables, and the gathering of live shops' records.
#include <gtest/gtest.h>

#include <random>

#include "base/codec.hpp"
#include "maker/cloud/records.hpp"
#include "maker/cloud/tables.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"
#include "support/state.hpp"

namespace {

using base::json;
using cloud::RecordKey;

TEST(JsonEqual, StructuralNotNumeric) {
  struct Case {
    json a, b;
    bool equal;
  } cases[] = {
      {1, 1.0, false},
      {json::parse("1"), json(std::int64_t{1}), true},  // unsigned and signed integers of one value
      {-1, json::parse("18446744073709551615"), false},
      {1.5, 1.5, true},
      {nullptr, nullptr, true},
      {nullptr, json::object(), false},
      {json::parse(R"({"a":[1,"x"]})"), json::parse(R"({"a":[1,"x"]})"), true},
      {json::parse(R"({"a":[1,"x"]})"), json::parse(R"({"a":[1.0,"x"]})"), false},
      {json::parse(R"({"a":1})"), json::parse(R"({"a":1,"b":null})"), false},
      {json::array(), json::object(), false},
      {"1", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::json_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// cloud_fields names the fields of a kind that go to the cloud. A kind with none, such as staff or
// outbox, never travels. The counts pin down the lists for accounts and sessions.
TEST(CloudCopy, FieldsThatTravel) {
  EXPECT_TRUE(cloud::cloud_fields("staff").empty());
  EXPECT_TRUE(cloud::cloud_fields("outbox").empty());
  EXPECT_EQ(cloud::cloud_fields("accounts").size(), 5u);
  EXPECT_EQ(cloud::cloud_fields("sessions").size(), 25u);

  // Each case gives a kind, a stored record's text and the expected cloud copy. A non-object
  // record or a kind without fields gives {}. A keyword list survives only if every entry is text,
  // so [] stays and ["a",1] goes. A card object is rebuilt with title, button and description,
  // filling "" where absent and dropping other keys. A text card stays as it is. Null values
  // survive, and 1.0 stays a float.
  struct Case {
    const char* kind;
    const char* record;
    const char* copy;
  } cases[] = {
      {"staff", R"({"id":"s","accountId":"a","data":1})", "{}"},
      {"rules", "[1]", "{}"},
      {"rules", R"({"id":"r","keywords":["a",1]})", R"({"id":"r"})"},
      {"rules", R"({"id":"r","keywords":[]})", R"({"id":"r","keywords":[]})"},
      {"messages", R"({"id":"m","card":{"title":"T","x":1}})",
       R"({"card":{"button":"","description":"","title":"T"},"id":"m"})"},
      {"messages", R"({"id":"m","card":"plain"})", R"({"card":"plain","id":"m"})"},
      {"messages", R"({"id":"m","card":["x"]})", R"({"id":"m"})"},
      {"orders", R"({"id":"o","status":{"a":1}})", R"({"id":"o"})"},
      {"rentals", R"({"id":"o","note":null,"local":true})", R"({"id":"o","note":null})"},
      {"accounts", R"({"id":"live-1","name":"n","mode":"live","status":"online","color":"mint","imDeviceId":"d"})",
       R"({"id":"live-1","mode":"live","name":"n"})"},
      {"items", R"({"id":"i","priceFen":1.0,"views":3})", R"({"id":"i","priceFen":1.0,"views":3})"},
  };
  for (const auto& c : cases) {
    // The copying form and the one that consumes the record give the same copy.
    const json record = json::parse(c.record);
    // Two overloads must agree: one copies from a const record, and the other takes the record by
    // value.
    json copy = cloud::filter_cloud_fields(c.kind, record);
    EXPECT_TRUE(base::json_equal(copy, json::parse(c.copy))) << c.kind << " " << c.record << " -> " << copy;
    json taken = cloud::filter_cloud_fields(c.kind, json(record));
    EXPECT_TRUE(base::json_equal(taken, copy)) << c.kind << " " << c.record << " -> " << taken;
  }
}

// A valid id has 1 to 160 characters, all drawn from ASCII letters, digits and _ . : @ -. The ids
// "." and ".." are refused, but "..." is accepted. Slash, percent, space and non-ASCII characters
// are all refused.
TEST(RecordId, RuleAndKeys) {
  struct Case {
    std::string id;
    bool valid;
  } ids[] = {
      {std::string(160, 'a'), true}, {std::string(161, 'a'), false}, {"", false},
      {"a b", false},                {"é", false},                   {"aZ9_.:@-", true},
      {".", false},                  {"..", false},                  {"...", true},
      {"a/b", false},                {"a%2F", false},
  };
  for (const auto& c : ids) EXPECT_EQ(cloud::is_valid_record_id(c.id), c.valid) << c.id;

  // record_key needs an object whose kind travels, so staff fails. Its accountId and id must both
  // pass the id rule. An accountId starting "demo-" is refused, while "demo" and "demox" are not.
  // An id that is a number, or no id at all, fails.
  struct KeyCase {
    json record;
    bool valid;
  } keys[] = {
      {{{"kind", "rules"}, {"accountId", "live-1"}, {"id", "r1"}}, true},
      {{{"kind", "rules"}, {"accountId", "demo-1"}, {"id", "r1"}}, false},
      {{{"kind", "rules"}, {"accountId", "demo"}, {"id", "r1"}}, true},
      {{{"kind", "rules"}, {"accountId", "demox"}, {"id", "r1"}}, true},
      {{{"kind", "staff"}, {"accountId", "live-1"}, {"id", "s"}}, false},
      {{{"kind", "rules"}, {"accountId", ".."}, {"id", "r1"}}, false},
      {{{"kind", "rules"}, {"accountId", "live-1"}, {"id", "."}}, false},
      {{{"kind", "rules"}, {"accountId", "live-1"}, {"id", 5}}, false},
      {{{"kind", "rules"}, {"accountId", "live-1"}}, false},
      {json::array(), false},
  };
  for (const auto& c : keys) {
    auto key = cloud::record_key(c.record);
    EXPECT_EQ(key.ok(), c.valid) << c.record;
    // Every refusal carries the same fixed message, whatever the cause.
    if (!key.ok()) {
      EXPECT_EQ(key.error(), "云端记录类型或编号无效");
    }
  }
  // The key holds kind, account and id in that order, taken from the record's fields.
  EXPECT_EQ(*cloud::record_key(keys[0].record), (RecordKey{"rules", "live-1", "r1"}));
}

// check_pulled_copy takes a kind, a copy and a version. Only rentalDevices gets its photoData
// checked. That field must be empty or a JPEG data URL whose base64 decodes to a JPEG-framed body;
// a PNG prefix, malformed or short base64, a non-text value and an oversized photo are all
// refused.
TEST(PulledCopy, CapAndDevicePhoto) {
  const std::string jpeg = base::base64_encode(std::string("\xFF\xD8\xFF\xE0xx\xFF\xD9", 8));
  struct Case {
    const char* kind;
    json copy;
    bool accepted;
  } cases[] = {
      {"rentalDevices", {{"id", "d"}, {"photoData", ""}}, true},
      {"rentalDevices", {{"id", "d"}, {"photoData", "data:image/jpeg;base64," + jpeg}}, true},
      {"rentalDevices", {{"id", "d"}, {"photoData", "data:image/png;base64," + jpeg}}, false},
      {"rentalDevices", {{"id", "d"}, {"photoData", "data:image/jpeg;base64,abc"}}, false},
      {"rentalDevices", {{"id", "d"}, {"photoData", "data:image/jpeg;base64,AAAA"}}, false},
      {"rentalDevices", {{"id", "d"}, {"photoData", 5}}, false},
      {"rentalDevices", {{"id", "d"}, {"photoData", "data:image/jpeg;base64," + std::string(40'000, 'A')}}, false},
      // Another kind's field of that name is an ordinary text.
      {"items", {{"id", "i"}, {"photoData", "x"}}, true},
      {"items", {{"id", "i"}, {"title", std::string(70'000, 'x')}}, false},
  };
  for (const auto& c : cases) {
    auto checked = cloud::check_pulled_copy(c.kind, c.copy, 1);
    EXPECT_EQ(checked.ok(), c.accepted) << c.kind << " " << c.copy.dump().substr(0, 80);
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), "云端记录内容无效");
    }
  }
  // The body goes out byte for byte in compact form, keys in byte order.
  EXPECT_EQ(*cloud::upload_body(json{{"title", "x"}, {"id", "i"}}, 7),
            R"({"data":{"id":"i","title":"x"},"expectedVersion":7})");
  EXPECT_EQ(*cloud::upload_body(nullptr, 0), R"({"data":null,"expectedVersion":0})");
  // The cap is the upload body's: {"data":...,"expectedVersion":1} of exactly 65,536 bytes passes.
  const std::size_t frame = cloud::upload_body(json{{"title", ""}}, 1)->size();
  json at_cap{{"title", std::string(cloud::kMaxUploadBytes - frame, 'x')}};
  EXPECT_EQ(cloud::upload_body(at_cap, 1)->size(), cloud::kMaxUploadBytes);
  EXPECT_TRUE(cloud::check_pulled_copy("items", at_cap, 1).ok());
  at_cap["title"] = at_cap["title"].get<std::string>() + "x";
  EXPECT_FALSE(cloud::check_pulled_copy("items", at_cap, 1).ok());
}

// Each test gets a fresh state and holds its database lock for the whole test. The key names one
// live-shop rule.
class SyncTables : public ::testing::Test {
 protected:
  std::shared_ptr<service::State> state = support::make_state();
  store::DatabaseGuard db = state->db->lock().value();
  const RecordKey key{"rules", "live-1", "r1"};
};

TEST_F(SyncTables, SaveStateWritesAndClearsInOrder) {
  ASSERT_TRUE(cloud::ensure_sync_tables(*db).ok());  // again, over the schema: nothing changes
  EXPECT_FALSE(cloud::read_sync_state(*db, "u1", key)->has_value());
  // A conflict row and an outbox row whose payload text is "null" are set up first. This shows the
  // next save with a null payload clears both.
  ASSERT_TRUE(cloud::write_conflict(*db, "u1", key, R"({"version":9})").ok());
  ASSERT_TRUE(cloud::write_outbox(*db, "u1", key, "null").ok());
  ASSERT_TRUE(cloud::save_sync_state(*db, "u1", key, 3, nullptr).ok());
  auto saved = cloud::read_sync_state(*db, "u1", key).value();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->version, 3);
  EXPECT_TRUE(saved->payload.is_null());
  // The conflict goes whatever version it was for; the outbox row held the same text and goes.
  EXPECT_FALSE(cloud::read_conflict_remote(*db, "u1", key)->has_value());
  EXPECT_FALSE(cloud::read_outbox_payload(*db, "u1", key)->has_value());

  // An outbox row with another payload stays; another user's rows are apart.
  ASSERT_TRUE(cloud::write_outbox(*db, "u1", key, R"({"id":"r1"})").ok());
  // Saving version 4 with a different payload leaves the outbox row, whose text does not match, in
  // place.
  ASSERT_TRUE(cloud::save_sync_state(*db, "u1", key, 4, json{{"id", "r2"}}).ok());
  EXPECT_EQ(*cloud::read_outbox_payload(*db, "u1", key).value(), R"({"id":"r1"})");
  EXPECT_FALSE(cloud::read_sync_state(*db, "u2", key)->has_value());
  // agreed_record_keys lists keys whose saved state has a payload. Saving null at version 5
  // removes the key from the list.
  EXPECT_EQ(cloud::agreed_record_keys(*db, "u1")->size(), 1u);
  ASSERT_TRUE(cloud::save_sync_state(*db, "u1", key, 5, nullptr).ok());
  EXPECT_TRUE(cloud::agreed_record_keys(*db, "u1")->empty());

  // A stored payload that is not JSON.
  ASSERT_TRUE(db->exec("UPDATE user_sync_state SET payload='{' WHERE user_id='u1'").ok());
  auto corrupt = cloud::read_sync_state(*db, "u1", key);
  ASSERT_FALSE(corrupt.ok());
  EXPECT_EQ(corrupt.error(), "同步记录损坏");

  // The cursor starts absent, and each write replaces the last one, so 9 wins over 7.
  EXPECT_FALSE(cloud::read_cursor(*db, "u1")->has_value());
  ASSERT_TRUE(cloud::write_cursor(*db, "u1", 7).ok());
  ASSERT_TRUE(cloud::write_cursor(*db, "u1", 9).ok());
  EXPECT_EQ(*cloud::read_cursor(*db, "u1").value(), 9);
}

// Only shops whose account record has mode exactly "live" are gathered. "Live" with a capital, the
// demo shop and the rule filed under the absent live-9 are all left out. Staff has no cloud
// fields, so it adds nothing.
TEST_F(SyncTables, GathersLiveShopsOnly) {
  auto put = [&](std::string_view kind, std::string_view account, std::string_view id, const json& r) {
    ASSERT_TRUE(store::put_record(*db, kind, account, id, r).ok());
  };
  put("accounts", "live-1", "live-1",
      {{"id", "live-1"}, {"mode", "live"}, {"name", "A"}, {"status", "online"}, {"color", "mint"}, {"imDeviceId", "x"}});
  put("accounts", "demo-a", "demo-a", {{"id", "demo-a"}, {"mode", "demo"}});
  put("accounts", "live-2", "live-2", {{"id", "live-2"}, {"mode", "Live"}});
  put("rules", "live-1", "r1", {{"id", "r1"}, {"accountId", "live-1"}, {"name", "R"}, {"local", 1}});
  put("rules", "demo-a", "r2", {{"id", "r2"}, {"accountId", "demo-a"}});
  put("rules", "live-2", "r3", {{"id", "r3"}, {"accountId", "live-2"}});
  put("rules", "live-9", "r4", {{"id", "r4"}, {"accountId", "live-9"}});  // its shop is gone
  put("staff", "live-1", "live-1", {{"id", "live-1"}, {"accountId", "live-1"}, {"data", 1}});
  // Bodies written by hand, not in the writer's form: the live shop's is read all the same, a
  // demo shop's is left out.
  ASSERT_TRUE(store::put_record_text(*db, "rules", "live-1", "r5", R"({"id": "r5", "accountId": "live-1"})").ok());
  ASSERT_TRUE(store::put_record_text(*db, "rules", "demo-a", "r6", R"({"accountId":"demo-a","id":"r6" })").ok());

  auto gathered = cloud::collect_local_records(*db);
  ASSERT_TRUE(gathered.ok()) << gathered.error();
  // Three copies come back: the account, then rule r1, then the hand-written rule r5. The
  // account's copy gains accountId and loses status, color and imDeviceId, and r1 loses "local".
  ASSERT_EQ(gathered->size(), 3u);
  EXPECT_EQ((*gathered)[0].first, "accounts");
  EXPECT_EQ((*gathered)[0].second, json::parse(R"({"accountId":"live-1","id":"live-1","mode":"live","name":"A"})"));
  EXPECT_EQ((*gathered)[1].first, "rules");
  EXPECT_EQ((*gathered)[1].second, json::parse(R"({"accountId":"live-1","id":"r1","name":"R"})"));
  EXPECT_EQ((*gathered)[2].second, json::parse(R"({"accountId":"live-1","id":"r5"})"));

  // A body that is not JSON fails the gathering, whichever shop it is filed under.
  ASSERT_TRUE(store::put_record_text(*db, "rules", "demo-a", "r7", R"({"accountId":"demo-a",)").ok());
  EXPECT_FALSE(cloud::collect_local_records(*db).ok());
  ASSERT_TRUE(store::delete_record(*db, "rules", "demo-a", "r7").ok());

  // The local side of a key: the copy with the key's account, null when missing.
  EXPECT_EQ(*cloud::local_record(*db, {"accounts", "live-1", "live-1"}),
            json::parse(R"({"accountId":"live-1","id":"live-1","mode":"live","name":"A"})"));
  EXPECT_TRUE(cloud::local_record(*db, {"rules", "live-1", "nope"})->is_null());
  // A record the store cannot read is an error, never "missing".
  ASSERT_TRUE(db->exec("DROP TABLE records").ok());
  EXPECT_FALSE(cloud::local_record(*db, {"rules", "live-1", "r1"}).ok());
  EXPECT_FALSE(cloud::collect_local_records(*db).ok());
}

}  // namespace

namespace {

// A random value: texts with quotes, escapes and Chinese, numbers of each sort, lists of texts or
// of anything, objects (a card among them), nested a little.
json random_value(std::mt19937& rng, int depth = 0) {
  // pick(n) gives a value from 0 to n-1, taken as rng() modulo n.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* texts[] = {"", "a", "相机", "say \"hi\"", "back\\slash", "line\nbreak", "tab\t\x01", "live-1"};
  // Below depth 1 only cases 0 to 5 occur, which are all scalars, so nesting stops at two levels.
  switch (pick(depth > 1 ? 6 : 9)) {
    case 0: return nullptr;
    case 1: return pick(2) == 0;
    case 2: return pick(1000) - 500;
    case 3: return pick(1000) / 7.0;
    case 4: return texts[pick(8)];
    // A 32-bit draw shifted by 20 gives large unsigned integers, up to about 2^52.
    case 5: return static_cast<std::uint64_t>(rng()) << 20;
    case 6: {
      json list = json::array();
      for (int n = pick(4); n > 0; --n) list.push_back(texts[pick(8)]);
      return list;
    }
    case 7: {
      json list = json::array();
      for (int n = pick(4); n > 0; --n) list.push_back(random_value(rng, depth + 1));
      return list;
    }
    default: {
      json object = json::object();
      // Keys are "k" plus a sample text. A repeated key overwrites the earlier value, so an object
      // may hold fewer than n entries.
      for (int n = pick(4); n > 0; --n) object[std::string("k") + texts[pick(8)]] = random_value(rng, depth + 1);
      return object;
    }
  }
}

// The copy written from a stored body's text is, key and bytes, what reading the body as JSON,
// copying it and writing the copy gives; or it declines, and the caller reads the body.
TEST(CloudCopy, CopiedAsTextIsWhatTheValueGives) {
  // The fixed seed makes every run draw the same 4000 records.
  std::mt19937 rng(47);
  // One live owner holds a quote, so owner matching must handle escaped text.
  const cloud::LiveShops live{"live-1", "shop \"q\""};
  int copied = 0;
  for (int round = 0; round < 4000; ++round) {
    // Each cloud field of the kind is set two times in three. The local-only fields added below
    // must never reach the copy.
    const std::string_view kind = store::kSyncedKinds[rng() % std::size(store::kSyncedKinds)];
    const auto fields = cloud::cloud_fields(kind);
    json record = json::object();
    for (std::string_view field : fields)
      if (rng() % 3 != 0) record[std::string(field)] = random_value(rng);
    for (const char* local : {"color", "zLocal", "aaLocal", "imDeviceId"})
      if (rng() % 3 == 0) record[local] = random_value(rng);
    const std::string shop = rng() % 5 == 0 ? "shop \"q\"" : "live-1";
    // An account's owner is its own id, while every other kind names its owner in accountId. The
    // owner is left out one time in six.
    const bool shop_record = kind == "accounts";
    if (rng() % 6 != 0) record[shop_record ? "id" : "accountId"] = shop;
    if (!shop_record && rng() % 4 != 0) record["id"] = rng() % 9 == 0 ? "r\"1" : "r" + std::to_string(round);
    // A card with a numeric button forces the rebuilt-card path.
    if (rng() % 10 == 0) record["card"] = json{{"title", "t"}, {"button", 1}};
    const std::string body = base::dump(record).value();
    std::string owner;
    // in_stored_form must accept every body dumped by base::dump, and it reports the owner field's
    // value.
    ASSERT_TRUE(store::in_stored_form(body, shop_record ? "id" : "accountId", &owner)) << body;
    // Records not owned by a live shop are skipped, since neither copy applies to them.
    if (live.count(owner) == 0) continue;
    // The value path must always produce a copy for a live owner.
    const auto by_value = cloud::live_copy(kind, record, live);
    ASSERT_TRUE(by_value);
    const auto as_text = cloud::live_copy_text(kind, body, owner);
    // The text path may decline a body; the round then counts for nothing.
    if (!as_text) continue;
    ++copied;
    EXPECT_EQ(as_text->first, by_value->first) << body;
    EXPECT_EQ(as_text->second, base::dump(by_value->second).value()) << kind << " " << body;
  }
  // More than half of the 4000 rounds must take the text path, so declining cannot be the usual
  // outcome.
  EXPECT_GT(copied, 2000);
}

}  // namespace
