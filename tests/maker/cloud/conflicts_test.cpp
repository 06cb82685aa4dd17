// The conflicts list and their resolution.
#include <gtest/gtest.h>

#include "base/codec.hpp"
#include "maker/cloud/conflicts.hpp"
#include "maker/cloud/sync_client.hpp"

namespace {

using base::json;
using cloud::RecordKey;
using cloudtest::Client;
using cloudtest::cloud_record;

// Conflicts are built straight into the store rather than through a pass; resolve sends the action
// the four fields it reads, and resolve_error maps success to "<ok>" so tables of expected texts
// can cover both outcomes.
class Conflicts : public cloudtest::OneClientTest {
 protected:
  // A stored conflict of a rule: agreed at version 1 as "base", "local" here, `remote` in the cloud.
  void clash(const std::string& id, const json& remote, std::optional<json> local) {
    auto db = a.state->db->lock();
    const RecordKey key{"rules", "live-1", id};
    ASSERT_TRUE(cloud::save_sync_state(db->conn(), "u1", key, 1,
                                       {{"accountId", "live-1"}, {"id", id}, {"name", "base"}}).ok());
    // Without `local` no record is stored while the agreed state exists, so the record reads as
    // deleted here.
    if (local) {
      ASSERT_TRUE(store::put_record(db->conn(), "rules", "live-1", id, *local).ok());
    }
    // This pending row matches no remote copy, so it is not taken as this client's own lost
    // upload; the refusal cases check it is left untouched.
    ASSERT_TRUE(cloud::write_outbox(db->conn(), "u1", key, "{\"pending\":1}").ok());
    // Applied last, after the agreed "base" and a differing local record are in place, so the pull
    // finds both sides changed and stores a conflict instead of overwriting.
    auto applied = cloud::apply_remote_record(db->conn(), "u1", remote);
    ASSERT_TRUE(applied.ok()) << applied.error();
  }
  base::Result<json> resolve(const std::string& id, const std::string& choice, const std::string& kind = "rules") {
    return cloud::resolve_action(*a.state, {{"kind", kind}, {"accountId", "live-1"}, {"id", id}, {"choice", choice}});
  }
  std::string resolve_error(const std::string& id, const std::string& choice, const std::string& kind = "rules") {
    auto r = resolve(id, choice, kind);
    return r.ok() ? "<ok>" : r.error();
  }
  json rule(const std::string& id, const std::string& name) {
    return {{"id", id}, {"accountId", "live-1"}, {"name", name}};
  }
};

TEST_F(Conflicts, ListsAHundredWithoutPhotos) {
  // The bytes only need to form a data URL: the checks below are that photoData is dropped from
  // both sides of every listed entry.
  const std::string photo = "data:image/jpeg;base64," + base::base64_encode(std::string("\xFF\xD8\xFF\xFF\xD9", 5));
  {
    auto db = a.state->db->lock();
    // 150 conflicts for u1 and one for u2: the listing stops at 100 and shows only the signed-in
    // owner's rows.
    for (int i = 0; i < 150; ++i) {
      const std::string id = "d" + std::to_string(i);
      json device{{"id", id}, {"accountId", "live-1"}, {"name", "cam"}, {"photoData", photo}};
      ASSERT_TRUE(store::put_record(db->conn(), "rentalDevices", "live-1", id, device).ok());
      json remote = cloud_record("rentalDevices", "live-1", id, 2, device);
      ASSERT_TRUE(cloud::write_conflict(db->conn(), "u1", {"rentalDevices", "live-1", id}, remote.dump()).ok());
    }
    ASSERT_TRUE(cloud::write_conflict(db->conn(), "u2", {"rules", "live-1", "other"}, "{}").ok());
  }
  auto listed = cloud::sync_info(*a.state);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 100u);
  const json& first = (*listed)[0];
  EXPECT_EQ(first["kind"], "rentalDevices");
  EXPECT_EQ(first["accountId"], "live-1");
  EXPECT_EQ(first["local"], json::parse(R"({"accountId":"live-1","id":"d0","name":"cam"})"));
  EXPECT_EQ(first["cloud"], json::parse(R"({"accountId":"live-1","id":"d0","name":"cam"})"));
  // Five fields: kind, accountId, id, local and cloud, the same set the later literal spells out.
  EXPECT_EQ(first.size(), 5u);
  for (const json& e : *listed) {
    EXPECT_FALSE(e["local"].contains("photoData"));
    EXPECT_FALSE(e["cloud"].contains("photoData"));
  }

  // A stored text that is not JSON lists null on the cloud side; a missing local record null.
  {
    auto db = a.state->db->lock();
    // Emptied so the malformed entry is the only one listed and the whole array can be compared.
    ASSERT_TRUE(db->conn().exec("DELETE FROM user_sync_conflicts").ok());
    ASSERT_TRUE(cloud::write_conflict(db->conn(), "u1", {"rules", "live-1", "x"}, "{").ok());
  }
  EXPECT_EQ(cloud::sync_info(*a.state).value(),
            json::parse(R"([{"accountId":"live-1","cloud":null,"id":"x","kind":"rules","local":null}])"));
  // Signed out: nothing listed.
  {
    auto db = a.state->db->lock();
    // An empty owner signs out; the listing is then an empty array, not an error.
    ASSERT_TRUE(workspace::switch_owner(db->conn(), "", {}).ok());
  }
  EXPECT_EQ(cloud::sync_info(*a.state).value(), json::array());
}

TEST_F(Conflicts, ResolvedEachWay) {
  // Cloud deleted, edited here. "local": a null base, so the record goes up again.
  clash("r1", cloud_record("rules", "live-1", "r1", 4, nullptr, true), rule("r1", "mine"));
  ASSERT_TRUE(a.conflict_of({"rules", "live-1", "r1"}));
  EXPECT_EQ(resolve("r1", "local").value(), json({{"ok", true}}));
  auto state = a.state_of({"rules", "live-1", "r1"});
  // The agreed state takes the cloud's version 4, so the next upload of "mine" goes with that
  // expected version.
  EXPECT_EQ(state->version, 4);
  EXPECT_TRUE(state->payload.is_null());
  EXPECT_FALSE(a.conflict_of({"rules", "live-1", "r1"}));
  EXPECT_TRUE(a.outbox_of({"rules", "live-1", "r1"}));  // a different pending upload stays
  EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "mine");
  // A second resolve finds no conflict row, so the same request is refused with the refresh text.
  EXPECT_EQ(resolve_error("r1", "local"), "冲突已处理，请刷新");

  // Cloud deleted, "cloud": the local record goes.
  clash("r2", cloud_record("rules", "live-1", "r2", 4, nullptr, true), rule("r2", "mine"));
  // Taking the cloud's deletion removes the local record and its outbox row, and the agreed state
  // keeps a null payload.
  EXPECT_EQ(resolve_error("r2", "cloud"), "<ok>");
  EXPECT_FALSE(a.get("rules", "live-1", "r2"));
  EXPECT_FALSE(a.outbox_of({"rules", "live-1", "r2"}));
  EXPECT_TRUE(a.state_of({"rules", "live-1", "r2"})->payload.is_null());

  // Deleted here, edited in the cloud, "cloud": recreated from the cloud data.
  clash("r3", cloud_record("rules", "live-1", "r3", 5, rule("r3", "theirs")), std::nullopt);
  ASSERT_TRUE(a.conflict_of({"rules", "live-1", "r3"}));
  EXPECT_EQ(resolve_error("r3", "cloud"), "<ok>");
  EXPECT_EQ(*a.get("rules", "live-1", "r3"), rule("r3", "theirs"));
  // The state takes the version from the stored remote copy, 5 here.
  EXPECT_EQ(a.state_of({"rules", "live-1", "r3"})->version, 5);
}

TEST_F(Conflicts, RefusalsChangeNothing) {
  clash("r1", cloud_record("rules", "live-1", "r1", 4, rule("r1", "theirs")), rule("r1", "mine"));
  // Kept so it can be written back after the stored-text cases overwrite it.
  const std::string stored = *a.conflict_of({"rules", "live-1", "r1"});
  // Refused before anything is read: a choice other than exactly "local" or "cloud" (case
  // matters), a kind that does not sync, an id like "..", or a key with no conflict row.
  struct Case {
    std::string id, choice, kind;
    const char* error;
  } cases[] = {
      {"r1", "Local", "rules", "请选择保留哪一端"},
      {"r1", "", "rules", "请选择保留哪一端"},
      {"r1", "local", "staff", "云端记录类型或编号无效"},
      {"..", "local", "rules", "云端记录类型或编号无效"},
      {"r9", "local", "rules", "冲突已处理，请刷新"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_error(c.id, c.choice, c.kind), c.error) << c.id << c.choice;

  // Stored texts that cannot be settled.
  auto restore = [&](const std::string& remote) {
    auto db = a.state->db->lock();
    ASSERT_TRUE(cloud::write_conflict(db->conn(), "u1", {"rules", "live-1", "r1"}, remote).ok());
  };
  struct Stored {
    std::string remote;
    const char* choice;
    const char* error;
  } stored_cases[] = {
      {"{", "local", "冲突记录无效"},
      {R"({"version":-1})", "local", "冲突版本无效"},
      {R"({"version":1.5})", "local", "冲突版本无效"},
      {R"({"deleted":true})", "local", "冲突版本无效"},
      // Applying fails inside the savepoint: everything rolls back.
      {cloud_record("rules", "live-1", "r1", 4, rule("r2", "theirs")).dump(), "cloud", "云端记录身份不一致"},
  };
  // After each refusal, the conflict text, agreed version 1, outbox row and local name must still
  // be as clash left them; the identity case shows this holds even when the failure comes after
  // applying has begun.
  for (const auto& c : stored_cases) {
    restore(c.remote);
    EXPECT_EQ(resolve_error("r1", c.choice), c.error) << c.remote;
    EXPECT_EQ(*a.conflict_of({"rules", "live-1", "r1"}), c.remote);
    EXPECT_EQ(a.state_of({"rules", "live-1", "r1"})->version, 1);
    EXPECT_EQ(*a.outbox_of({"rules", "live-1", "r1"}), "{\"pending\":1}");
    EXPECT_EQ((*a.get("rules", "live-1", "r1"))["name"], "mine");
  }
  restore(stored);

  // A failing read keeps the store's own text.
  {
    auto db = a.state->db->lock();
    // Renaming the column makes the read of the conflict fail, and that store error must come back
    // with its own text naming the column, not be mistaken for an absent conflict.
    ASSERT_TRUE(db->conn().exec("ALTER TABLE user_sync_conflicts RENAME COLUMN remote TO other").ok());
  }
  std::string error = resolve_error("r1", "local");
  EXPECT_NE(error, "冲突已处理，请刷新");
  EXPECT_NE(error.find("remote"), std::string::npos) << error;

  // Without a session.
  {
    auto db = a.state->db->lock();
    // Run last, since signing out changes the owner for the rest of the test.
    ASSERT_TRUE(workspace::switch_owner(db->conn(), "", {}).ok());
  }
  EXPECT_EQ(resolve_error("r1", "local"), "请先登录");
}

}  // namespace
