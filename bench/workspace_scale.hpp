#pragma once
// The demo workspace grown to a busy seller's size, written with the store's own writer:
//   C1 = the demo workspace (its shops, listings, chats, orders, rental devices and bookings)
//        plus 400 conversations of 50 messages in its first shop, about 28,900 records;
//   Ck = k such copies, each under shop ids of its own ("demo-studio-c2", ...).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "live_scale.hpp"
#include "store/database.hpp"
#include "store/demo/seed.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace bench {

inline constexpr int kGrownConversations = 400;
inline constexpr int kGrownMessages = 50;

struct StoredRow {
  std::string kind, account, id, body;
};

// Every record the demo workspace's seeding writes, in storage order.
inline base::Result<std::vector<StoredRow>> demo_rows() {
  BASE_ASSIGN_OR_RETURN(std::unique_ptr<store::Connection> scratch, store::open_database(":memory:"));
  BASE_TRY(store::seed_demo_workspace(*scratch));
  BASE_ASSIGN_OR_RETURN(auto q, scratch->query("SELECT kind,account,id,body FROM records ORDER BY rowid"));
  std::vector<StoredRow> rows;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return rows;
    rows.push_back({std::string(q.column_text(0)), std::string(q.column_text(1)), std::string(q.column_text(2)),
                    std::string(q.column_text(3))});
  }
}

// Writes `copies` copies of C1 in one transaction (an empty store expected). Without
// `first_demo`, the first copy's demo records are left to the program's own demo seeding. With
// `live`, every copy is a live workspace instead: its shops under "live-" ids (the demo id's rest)
// in live mode, so that what the program does for live shops only (the cloud backup) covers them.
inline base::Status put_grown_workspace(store::Connection& conn, int copies, std::int64_t now_ms,
                                        bool first_demo = true, bool live = false) {
  BASE_ASSIGN_OR_RETURN(std::vector<StoredRow> demo, demo_rows());
  std::vector<std::string> shops;
  for (const StoredRow& r : demo)
    if (r.kind == store::kind::kAccounts) shops.push_back(r.account);
  return store::with_transaction(conn, [&]() -> base::Status {
    for (int c = 0; c < copies; ++c) {
      const std::string suffix = c == 0 ? "" : "-c" + std::to_string(c + 1);
      auto shop_of = [&](const std::string& shop) {
        return (live && shop.starts_with("demo-") ? "live-" + shop.substr(5) : shop) + suffix;
      };
      auto renamed = [&](std::string text) {
        for (const std::string& shop : shops) replace_all(text, "\"" + shop + "\"", "\"" + shop_of(shop) + "\"");
        if (live) replace_all(text, R"("mode":"demo")", R"("mode":"live")");
        return text;
      };
      for (const StoredRow& r : demo) {
        if (c == 0 && !first_demo && !live) break;
        // A live shop's own records (its account, its rental setting) are kept under its new id.
        const bool shop_id = live && std::find(shops.begin(), shops.end(), r.id) != shops.end();
        BASE_TRY(store::put_record_text(conn, r.kind, shop_of(r.account), shop_id ? shop_of(r.id) : r.id,
                                        renamed(r.body)));
      }
      const std::string shop = shop_of(shops.at(0));
      for (int s = 0; s < kGrownConversations; ++s) {
        const std::string session_id = "grown-" + std::to_string(s);
        const std::int64_t base_time = now_ms - static_cast<std::int64_t>(s) * 60'000;
        for (int m = 0; m < kGrownMessages; ++m) {
          const std::string id = session_id + "-" + std::to_string(m);
          base::json message = {{"id", id},
                                {"accountId", shop},
                                {"sessionId", session_id},
                                {"text", m % 2 ? "好的，今天下午四点前发顺丰，到了记得验货哦～" : "你好，请问这个还在吗？能便宜一点吗"},
                                {"mine", m % 2 == 1},
                                {"time", base_time - (kGrownMessages - m) * 1000}};
          BASE_TRY(store::put_record(conn, store::kind::kMessages, shop, id, message));
        }
        base::json session = {{"id", session_id},
                              {"accountId", shop},
                              {"itemId", "i" + std::to_string(1 + s % 3)},
                              {"buyer", "买家" + std::to_string(s)},
                              {"buyerId", "buyer-" + session_id},
                              {"lastText", "好的，今天下午四点前发顺丰，到了记得验货哦～"},
                              {"unread", s % 3},
                              {"time", base_time}};
        BASE_TRY(store::put_record(conn, store::kind::kSessions, shop, session_id, session));
      }
    }
    return base::ok();
  });
}

}  // namespace bench
