// The snapshot's changes answer: a window that patches what it holds by the changes since its
// revision, as the page does, holds exactly the whole answer, after every kind of write.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "base/clock.hpp"
#include "base/json_written.hpp"
#include "fakes/secret_store.hpp"
#include "maker/cloud/pass.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "store/changes.hpp"
#include "store/database.hpp"
#include "store/demo/demo.hpp"
#include "store/demo/seed.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"
#include "store/workspace.hpp"
#include "support/state.hpp"
#include "support/temp_dir.hpp"

namespace {

using base::json;

// What a window holds: the snapshot without `revision` and `rowids`, each kind's rowids beside it.
struct Held {
  json snapshot;
  std::map<std::string, std::vector<std::int64_t>> rowids;
  std::string revision;
};

Held take_whole(json answer) {
  Held held;
  held.revision = answer.at("revision").get<std::string>();
  for (const auto& [kind, ids] : answer.at("rowids").items()) held.rowids[kind] = ids.get<std::vector<std::int64_t>>();
  answer.erase("revision");
  answer.erase("rowids");
  held.snapshot = std::move(answer);
  return held;
}

// The page's rule: per kind, drop the removed rowids, replace the record of a rowid it holds,
// insert a new rowid at its ascending place; take logs and unsettled sends as they come.
void apply_changes(Held& held, const json& answer) {
  for (const auto& [kind, ids] : answer.at("removed").items()) {
    std::vector<std::int64_t>& rowids = held.rowids[kind];
    json& list = held.snapshot[kind];
    for (const json& id : ids) {
      auto at = std::find(rowids.begin(), rowids.end(), id.get<std::int64_t>());
      if (at == rowids.end()) continue;
      list.erase(static_cast<std::size_t>(at - rowids.begin()));
      rowids.erase(at);
    }
  }
  for (const auto& [kind, entries] : answer.at("records").items()) {
    std::vector<std::int64_t>& rowids = held.rowids[kind];
    json& list = held.snapshot[kind];
    for (const json& entry : entries) {
      const std::int64_t rowid = entry.at(0).get<std::int64_t>();
      auto at = std::lower_bound(rowids.begin(), rowids.end(), rowid);
      const auto index = static_cast<std::size_t>(at - rowids.begin());
      if (at != rowids.end() && *at == rowid) {
        list[index] = entry.at(1);
      } else {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), entry.at(1));
        rowids.insert(at, rowid);
      }
    }
  }
  held.snapshot["logs"] = answer.at("logs");
  held.snapshot["unsettledSends"] = answer.at("unsettledSends");
  held.revision = answer.at("revision").get<std::string>();
}

json record(const std::string& account, const std::string& id, json extra = json::object()) {
  json r = {{"accountId", account}, {"id", id}};
  r.update(extra);
  return r;
}

class SnapshotChanges : public ::testing::Test {
 protected:
  SnapshotChanges() : clock_(1'700'000'000'000), scoped_(clock_) {
    state = support::make_state({.database = dir.file("assistant.sqlite3"),
                                 .keyring = std::make_shared<fakes::MemorySecretStore>()});
    other = store::open_database(dir.file("assistant.sqlite3")).value();
    auto db = state->db->lock();
    EXPECT_TRUE(seed(db->conn()).ok());
  }

  // The small demo workspace only: the rental dataset's markers are set first.
  static base::Status seed(store::Connection& c) {
    BASE_TRY(store::write_meta(c, demo::kScaleMarker, "1"));
    BASE_TRY(store::write_meta(c, demo::kDeviceMetadataMarker, "1"));
    return store::seed_demo_workspace(c);
  }

  template <class F>
  auto with_conn(F&& f) {
    auto guard = state->db->lock();
    EXPECT_TRUE(guard.ok());
    return f(guard->conn());
  }

  json snapshot(const std::optional<std::string>& account, json payload = json::object()) {
    base::Result<json> written = service::snapshot(*state, account, payload);
    EXPECT_TRUE(written.ok()) << written.error();
    return base::settled(std::move(*written)).value();
  }

  // The window asks with its revision; the answer, patched in or taken whole, must be the whole
  // answer read right after it, byte for byte.
  void check(Held& held, const std::optional<std::string>& account, const std::string& step) {
    json answer = snapshot(account, {{"since", held.revision}});
    if (answer.contains("changes")) {
      ++changes_answers;
      apply_changes(held, answer);
      // The records the answer says the holder has now.
      std::size_t holds = 0;
      for (std::string_view kind : store::kSnapshotKinds) holds += held.snapshot[std::string(kind)].size();
      EXPECT_EQ(answer.at("count"), holds) << step;
    } else {
      ++whole_answers;
      held = take_whole(std::move(answer));
    }
    const Held whole = take_whole(snapshot(account));
    EXPECT_EQ(held.revision, whole.revision) << step;
    EXPECT_EQ(base::dump(held.snapshot).value(), base::dump(whole.snapshot).value()) << step;
    EXPECT_EQ(held.rowids, whole.rowids) << step;
  }

  base::Result<json> local(std::string_view action, const json& payload) {
    return service::run_local_action(*state, action, payload);
  }

  support::TempDir dir;
  base::FixedClock clock_;
  base::ScopedClock scoped_;
  std::shared_ptr<service::State> state;
  std::unique_ptr<store::Connection> other;  // a second process on the same file
  int changes_answers = 0;
  int whole_answers = 0;
};

TEST_F(SnapshotChanges, PatchedSnapshotEqualsTheWholeAfterEveryKindOfWrite) {
  const std::string live = "live-2200001";
  ASSERT_TRUE(store::put_record(*other, "accounts", live, live,
                                {{"accountId", live}, {"id", live}, {"mode", "live"}, {"name", "相机店"}})
                  .ok());
  Held main_window = take_whole(snapshot(std::nullopt));
  Held detached = take_whole(snapshot(std::string("demo-studio")));

  std::mt19937 random(7);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const demo_sessions[][2] = {{"demo-studio", "s1"}, {"demo-studio", "s2"}, {"demo-life", "s3"},
                                          {"demo-life", "s4"},   {"demo-studio", "s5"}};
  std::vector<std::string> rules;
  std::vector<std::string> quick;
  std::vector<std::string> devices;
  std::vector<std::string> cloud_ids;
  std::int64_t cloud_version = 0;
  const std::string user = "user-a";
  std::map<std::string, int> done;
  std::set<int> shapes;  // the plain statements that ran

  struct Step {
    const char* name;
    std::function<bool()> run;  // true when it wrote
  };
  const std::vector<Step> steps = {
      {"draft_save",
       [&] {
         const auto* s = demo_sessions[pick(5)];
         return local("draft_save", {{"accountId", s[0]}, {"sessionId", s[1]}, {"text", "草稿" + std::to_string(pick(99))}}).ok();
       }},
      {"draft_store blank",
       [&] {
         const auto* s = demo_sessions[pick(5)];
         return local("draft_store", {{"accountId", s[0]}, {"sessionId", s[1]}, {"text", " "}}).ok();
       }},
      {"demo_send",
       [&] {
         const auto* s = demo_sessions[pick(5)];
         return local("demo_send", {{"accountId", s[0]}, {"sessionId", s[1]}, {"text", "你好"}}).ok();
       }},
      {"read_local",
       [&] {
         const auto* s = demo_sessions[pick(5)];
         return local("read_local", {{"accountId", s[0]}, {"sessionId", s[1]}}).ok();
       }},
      {"rule_save",
       [&] {
         json payload = {{"accountId", "demo-studio"}, {"keywords", {"发货"}}, {"name", "规则"}, {"reply", "好的"}};
         if (!rules.empty() && pick(2)) payload["id"] = rules[pick(static_cast<int>(rules.size()))];
         base::Result<json> saved = local("rule_save", payload);
         if (saved.ok() && !payload.contains("id")) rules.push_back((*saved)["id"].get<std::string>());
         return saved.ok();
       }},
      {"rule_remove",
       [&] {
         if (rules.empty()) return false;
         const std::string id = rules.back();
         rules.pop_back();
         return local("rule_remove", {{"accountId", "demo-studio"}, {"id", id}}).ok();
       }},
      {"quick_save or remove",
       [&] {
         if (!quick.empty() && pick(2)) {
           const std::string id = quick.back();
           quick.pop_back();
           return local("quick_remove", {{"accountId", "demo-life"}, {"id", id}}).ok();
         }
         base::Result<json> saved = local("quick_save", {{"accountId", "demo-life"}, {"name", "问候"}, {"text", "在的"}});
         if (saved.ok()) quick.push_back((*saved)["id"].get<std::string>());
         return saved.ok();
       }},
      {"desk settings",
       [&] {
         const auto* s = demo_sessions[pick(5)];
         switch (pick(3)) {
           case 0:
             return local("customer_save", {{"accountId", s[0]}, {"sessionId", s[1]}, {"note", "老客户"}}).ok();
           case 1:
             return local("session_meta_save", {{"accountId", s[0]}, {"sessionId", s[1]}, {"pinned", pick(2) == 1}}).ok();
           default:
             return local("chat_settings_save", {{"accountId", s[0]}, {"sound", pick(2) == 1}}).ok();
         }
       }},
      {"rental",
       [&] {
         switch (pick(3)) {
           case 0:
             return local("rental_settings_save", {{"accountId", "demo-studio"}, {"enabled", pick(2) == 1}}).ok();
           case 1: {
             base::Result<json> saved = local("rental_device_save", {{"accountId", "demo-studio"},
                                                                    {"name", "相机"},
                                                                    {"serialNumber", "SN-" + std::to_string(devices.size())},
                                                                    {"status", "ready"}});
             if (saved.ok()) devices.push_back((*saved)["id"].get<std::string>());
             return saved.ok();
           }
           default:
             if (devices.empty()) return false;
             return local("rental_save", {{"accountId", "demo-studio"},
                                          {"orderId", "DEMO20261101"},
                                          {"status", "reserved"},
                                          {"deviceIds", {devices[pick(static_cast<int>(devices.size()))]}},
                                          {"shipOutDate", "2027-01-01"},
                                          {"rentalStartDate", "2027-01-02"},
                                          {"rentalEndDate", "2027-01-03"},
                                          {"returnToWarehouseDate", "2027-01-04"}})
                 .ok();
         }
       }},
      {"account_rename",
       [&] { return local("account_rename", {{"accountId", "demo-life"}, {"name", "慢" + std::to_string(pick(9))}}).ok(); }},
      {"second process",
       [&] {
         const std::string id = "p-" + std::to_string(pick(6));
         if (pick(3) == 0) return store::delete_record(*other, "items", live, id).ok();
         return store::put_record(*other, "items", live, id, record(live, id, {{"title", "镜头 " + std::to_string(pick(99))}}))
             .ok();
       }},
      {"plain statements of a second process",
       [&] {
         // A connection without this program's settings, writing the way a tool would: no
         // change number, REPLACE, IGNORE, the counter's own number or a lower one, a record moved
         // to another shop or to another rowid.
         sqlite3* plain = nullptr;
         if (sqlite3_open(dir.file("assistant.sqlite3").c_str(), &plain) != SQLITE_OK) return false;
         sqlite3_busy_timeout(plain, 5000);
         const std::string id = "p-" + std::to_string(pick(6));
         const std::string body = base::dump(record(live, id, {{"title", "插入 " + std::to_string(pick(99))}})).value();
         const std::string values = "VALUES('items','" + live + "','" + id + "','" + body + "'";
         const std::string where =
             "WHERE rowid=(SELECT max(rowid) FROM records WHERE kind='items' AND account='" + live + "')";
         const std::string statements[] = {
             "INSERT OR REPLACE INTO records(kind,account,id,body) " + values + ")",
             "INSERT OR IGNORE INTO records(kind,account,id,body) " + values + ")",
             "INSERT OR REPLACE INTO records(kind,account,id,body,change) " + values +
                 ",(SELECT last FROM record_clock))",
             "UPDATE records SET account=CASE account WHEN 'demo-studio' THEN 'demo-life' ELSE 'demo-studio' END,"
             "body=json_set(body,'$.accountId',CASE account WHEN 'demo-studio' THEN 'demo-life' ELSE 'demo-studio' END) "
             "WHERE kind='quickReplies' AND rowid=(SELECT max(rowid) FROM records WHERE kind='quickReplies')",
             "UPDATE records SET body='" + body + "',change=(SELECT last FROM record_clock) " + where,
             "UPDATE records SET body='" + body + "',change=0 " + where,
             "UPDATE records SET rowid=(SELECT max(rowid)+1 FROM records) " + where,
         };
         // In turn, so that each runs in a short walk.
         const int shape = static_cast<int>(done["plain statements of a second process"] % std::size(statements));
         const bool wrote = sqlite3_exec(plain, statements[shape].c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
         if (wrote && sqlite3_changes(plain) > 0) shapes.insert(shape);
         sqlite3_close(plain);
         return wrote;
       }},
      {"many writes at once",
       [&] {
         return store::with_transaction(*other, [&]() -> base::Status {
                  for (int i = 0; i < 90; ++i)
                    BASE_TRY(store::put_record(*other, "orders", live, "bulk-" + std::to_string(i),
                                               record(live, "bulk-" + std::to_string(i), {{"v", pick(9)}})));
                  return base::ok();
                }).ok();
       }},
      {"cloud page",
       [&] {
         auto db = service::lock_database(*state).value();
         return store::with_savepoint(*db, "cloud_page", [&]() -> base::Status {
                  // A new record from the cloud, and the deletion of one it sent before.
                  const std::string id = "c-" + std::to_string(++cloud_version);
                  json remote = {{"kind", "messages"}, {"accountId", live}, {"id", id}, {"version", 1},
                                 {"data", {{"accountId", live}, {"id", id}, {"sessionId", "x"}, {"text", "云端"}}}};
                  BASE_TRY(cloud::apply_remote_record(*db, user, remote));
                  cloud_ids.push_back(id);
                  if (cloud_ids.size() > 2) {
                    const std::string gone = cloud_ids.front();
                    cloud_ids.erase(cloud_ids.begin());
                    BASE_TRY(cloud::apply_remote_record(
                        *db, user, {{"kind", "messages"}, {"accountId", live}, {"id", gone}, {"version", 2}, {"deleted", true}}));
                  }
                  return base::ok();
                }).ok();
       }},
      {"owner switch",
       [&] {
         static const char* const owners[] = {"user-a", "user-b", ""};
         auto db = service::lock_database(*state).value();
         return workspace::switch_owner(*db, owners[pick(3)], seed).value_or(false);
       }},
      {"account_remove", [&] { return local("account_remove", {{"accountId", pick(2) ? "demo-life" : "demo-studio"}}).ok(); }},
  };

  for (int n = 0; n < 240; ++n) {
    // Removals and switches now and then; the ordinary actions most of the time.
    int index = pick(static_cast<int>(steps.size()));
    if ((steps[index].name == std::string("account_remove") || steps[index].name == std::string("owner switch")) && pick(3))
      index = pick(10);
    const Step& step = steps[index];
    if (step.run()) ++done[step.name];
    clock_.advance(1000);
    const std::string label = std::to_string(n) + " " + step.name;
    check(main_window, std::nullopt, label);
    check(detached, std::string("demo-studio"), label + " (detached)");
    if (HasFailure()) return;
  }
  for (const Step& step : steps) EXPECT_GT(done[step.name], 0) << step.name << " never wrote";
  EXPECT_EQ(shapes.size(), 7u) << "a plain statement never changed a record";
  EXPECT_GT(changes_answers, 4 * whole_answers);
  EXPECT_GT(whole_answers, 0);
}

// A window whose revision is older than the newest tombstone forgotten gets the whole answer; one
// that holds a later revision still gets the changes.
TEST_F(SnapshotChanges, RevisionOlderThanForgottenTombstonesGetsTheWholeAnswer) {
  Held old_window = take_whole(snapshot(std::nullopt));
  ASSERT_TRUE(local("draft_save", {{"accountId", "demo-studio"}, {"sessionId", "s1"}, {"text", "先"}}).ok());
  ASSERT_TRUE(local("rule_remove", {{"accountId", "demo-studio"}, {"id", "rule-price"}}).ok());
  Held later_window = take_whole(snapshot(std::nullopt));
  ASSERT_TRUE(local("rule_remove", {{"accountId", "demo-studio"}, {"id", "rule-shipping"}}).ok());
  ASSERT_TRUE(with_conn([](store::Connection& c) { return store::prune_tombstones(c, 1); }).ok());

  const json for_old = snapshot(std::nullopt, {{"since", old_window.revision}});
  EXPECT_FALSE(for_old.contains("changes"));
  EXPECT_TRUE(for_old.contains("rowids"));
  EXPECT_EQ(for_old["rules"], json::array());

  const json for_later = snapshot(std::nullopt, {{"since", later_window.revision}});
  ASSERT_TRUE(for_later.contains("changes"));
  apply_changes(later_window, for_later);
  EXPECT_EQ(later_window.snapshot["rules"], json::array());
  EXPECT_EQ(later_window.snapshot, take_whole(snapshot(std::nullopt)).snapshot);
}

// A whole answer copies again, unread, the bodies an earlier one found in the stored form and that
// are unchanged since. Whatever writes a body in another form meanwhile (a second process, plain
// statements that number it the way they like, a switch and back, a restore of the file from a
// copy) has it read again: the answer is always the records written again in the stored form,
// byte for byte.
TEST_F(SnapshotChanges, AWholeAnswerNeverCopiesABodyWrittenInAnotherFormSinceUnread) {
  const std::string path = dir.file("assistant.sqlite3");
  auto plain_exec = [&](const std::string& sql) {
    sqlite3* plain = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &plain), SQLITE_OK);
    sqlite3_busy_timeout(plain, 5000);
    EXPECT_EQ(sqlite3_exec(plain, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(plain) << sql;
    sqlite3_close(plain);
  };
  // The rowid of session s1 of demo-studio, and a body for it in another form: spaced, keys out of
  // order, a member twice.
  auto s1 = [&] {
    return with_conn([](store::Connection& c) {
      auto q = c.query_once("SELECT rowid FROM records WHERE kind='sessions' AND account='demo-studio' AND id='s1'").value();
      return q.step().value() ? q.column_int64(0) : std::int64_t{-1};
    });
  };
  int round = 0;
  auto other_form = [&] {
    return R"({ "unread" : 1, "id" : "s1", "accountId" : "demo-studio", "lastText" : "x", "lastText" : "第)" +
           std::to_string(++round) + R"(" })";
  };
  // The answer's bytes are the lists read whole and written again, and every record is there.
  auto expect_whole_in_stored_form = [&](const std::string& step) {
    base::Result<json> written = service::snapshot(*state, std::nullopt);
    ASSERT_TRUE(written.ok()) << step << ": " << written.error();
    const std::vector<std::uint8_t> bytes = *base::written_text(*written);
    const json read = base::settled(std::move(*written)).value();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), base::dump(read).value()) << step;
    with_conn([&](store::Connection& c) {
      for (std::string_view kind : store::kSnapshotKinds)
        EXPECT_EQ(read.at(std::string(kind)), json(store::list_records(c, kind).value())) << step << ": " << kind;
      return 0;
    });
  };
  const std::string at_s1 = " WHERE rowid=" + std::to_string(s1());
  const std::vector<std::pair<std::string, std::function<void()>>> writers = {
      {"plain update, no number", [&] { plain_exec("UPDATE records SET body='" + other_form() + "'" + at_s1); }},
      {"plain update keeping its number",
       [&] { plain_exec("UPDATE records SET body='" + other_form() + "',change=change" + at_s1); }},
      {"plain update to the counter's number",
       [&] {
         plain_exec("UPDATE records SET body='" + other_form() + "',change=(SELECT last FROM record_clock)" + at_s1);
       }},
      {"plain replace under the key",
       [&] {
         plain_exec("INSERT OR REPLACE INTO records(kind,account,id,body,change) VALUES('sessions','demo-studio','s1','" +
                    other_form() + "',(SELECT change FROM records" + at_s1 + "))");
       }},
      {"second process",
       [&] { ASSERT_TRUE(store::put_record_text(*other, "sessions", "demo-studio", "s1", other_form()).ok()); }},
      {"switch and back",
       [&] {
         with_conn([&](store::Connection& c) {
           EXPECT_TRUE(workspace::switch_owner(c, "user-a", seed).ok());
           EXPECT_TRUE(workspace::switch_owner(c, "", seed).ok());
           return 0;
         });
       }},
  };
  for (const auto& [name, write] : writers) {
    // Once to have every body found, then the store's own write puts s1 back in the stored form
    // and the next answer finds it so.
    ASSERT_TRUE(local("read_local", {{"accountId", "demo-studio"}, {"sessionId", "s1"}}).ok());
    expect_whole_in_stored_form(name + " (before)");
    expect_whole_in_stored_form(name + " (before, again)");
    write();
    expect_whole_in_stored_form(name);
  }

  // A copy of the file taken now, in which s1 is given another form under the number it has now,
  // is restored over the file: the restored body is read again.
  ASSERT_TRUE(local("read_local", {{"accountId", "demo-studio"}, {"sessionId", "s1"}}).ok());
  expect_whole_in_stored_form("before the copy");
  const std::string copy = dir.file("copy.sqlite3");
  {
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &from), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(copy.c_str(), &to), SQLITE_OK);
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
    sqlite3_backup_finish(b);
    // Without the triggers, as a tool of its own could: the number stays.
    for (const char* trigger : {"records_updated_below", "records_recounted", "device_bookings_rewritten"})
      EXPECT_EQ(sqlite3_exec(to, (std::string("DROP TRIGGER ") + trigger).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(to, ("UPDATE records SET body='" + other_form() + "'" + at_s1).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(to);
    ASSERT_EQ(sqlite3_open(copy.c_str(), &to), SQLITE_OK);
    b = sqlite3_backup_init(from, "main", to, "main");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(sqlite3_backup_step(b, -1), SQLITE_DONE);
    sqlite3_backup_finish(b);
    sqlite3_close(to);
    sqlite3_close(from);
  }
  expect_whole_in_stored_form("restored from the copy");
}

}  // namespace
