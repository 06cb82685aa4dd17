// The rental books at demo scale and grown.
// - `rental_save` of a 50-device booking against the books of C1 (the demo's 3,600 bookings) and
//   of C4 (four times as many, under shops of their own), beside one raw SQLite read and JSON
//   parse of every booking row of the same workspace: the conflict check reads only the bookings
//   of the booked devices that can clash, so the save costs the same at both sizes and far less
//   than one read of the books.
// - Preview plus import of 5,000 device rows, beside raw SQLite inserts of the same device rows
//   in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "core/state.hpp"
#include "shop/dispatcher/dispatcher.hpp"
#include "shop/rental/rental.hpp"
#include "store/database.hpp"
#include "store/demo/scale.hpp"
#include "store/demo/seed.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"
#include "workspace_scale.hpp"

namespace {

using base::json;

constexpr std::int64_t kNow = 1772380799999;
constexpr const char* kOrder = "BENCH-ORDER";

std::shared_ptr<service::State> new_state() {
  auto state = std::make_shared<service::State>();
  state->db = std::make_shared<store::Database>(store::open_database(":memory:").value());
  return state;
}

struct Books {
  std::shared_ptr<service::State> state;
  std::string shop;
  json payload;  // a 50-device booking of the shop, far beyond every stored booking
};

// The workspace C<copies> with its scale books, an order of the first rental shop, and 50 of that
// shop's devices that are ready and held by no overdue booking.
Books make_books(int copies) {
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  Books out{new_state(), demo::shop_account_id(0), json::object()};
  auto db = out.state->db->lock().value();
  if (!bench::put_grown_workspace(db.conn(), copies, kNow).ok()) std::abort();
  if (!store::put_record(db.conn(), store::kind::kOrders, out.shop, kOrder,
                         {{"id", kOrder}, {"accountId", out.shop}, {"status", "待发货"}})
           .ok())
    std::abort();
  const std::vector<json> bookings = store::list_records(db.conn(), store::kind::kRentals).value();
  if (bookings.size() < 3600u * static_cast<std::size_t>(copies)) std::abort();
  const std::string today = rental::today_in_china();
  json ids = json::array();
  const std::vector<json> devices = store::list_records(db.conn(), store::kind::kRentalDevices).value();
  for (const json& d : devices) {
    if (d["accountId"] != out.shop || d["status"] != "ready") continue;
    bool blocked = false;
    for (const json& r : bookings)
      blocked = blocked || (rental::is_overdue(r, today) && rental::lists_device(r, d["id"].get<std::string>()));
    if (!blocked) ids.push_back(d["id"]);
    if (ids.size() == 50) break;
  }
  if (ids.size() != 50) std::abort();
  out.payload = {{"accountId", out.shop},
                 {"orderId", kOrder},
                 {"status", "pending"},
                 {"deviceIds", ids},
                 {"shipOutDate", demo::date_for_offset(kNow, 150)},
                 {"rentalStartDate", demo::date_for_offset(kNow, 151)},
                 {"rentalEndDate", demo::date_for_offset(kNow, 154)},
                 {"returnToWarehouseDate", demo::date_for_offset(kNow, 155)},
                 {"version", 0}};
  return out;
}

Books& books(int copies) {
  static Books c1 = make_books(1);
  static Books c4 = make_books(4);
  return copies == 1 ? c1 : c4;
}

void BM_RentalSave50Devices(benchmark::State& st) {
  base::FixedClock clock(kNow);
  base::ScopedClock scoped(clock);
  Books& b = books(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    auto r = service::run_local_action(*b.state, "rental_save", b.payload);
    if (!r.ok()) {
      st.SkipWithError(r.error().c_str());
      break;
    }
    b.payload["version"] = (*r)["version"];
  }
}
BENCHMARK(BM_RentalSave50Devices)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// One read of every booking row with the C API and a parse of each body.
void BM_RawReadOfTheBooks(benchmark::State& st) {
  Books& b = books(static_cast<int>(st.range(0)));
  auto db = b.state->db->lock().value();
  sqlite3* handle = db.conn().handle();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(handle, "SELECT body FROM records WHERE kind='rentals' ORDER BY rowid", -1, &stmt, nullptr);
  std::size_t rows = 0;
  for (auto _ : st) {
    std::vector<json> out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      out.push_back(json::parse(text, text + sqlite3_column_bytes(stmt, 0)));
    }
    sqlite3_reset(stmt);
    rows = out.size();
    benchmark::DoNotOptimize(out);
  }
  sqlite3_finalize(stmt);
  st.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RawReadOfTheBooks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

json device_rows() {
  json rows = json::array();
  for (int i = 0; i < 5000; ++i) {
    rows.push_back({{"rowNumber", i + 2},
                    {"name", "全画幅机身 " + std::to_string(i)},
                    {"serialNumber", "SN-" + std::to_string(100000 + i)},
                    {"status", "ready"},
                    {"group", "相机"},
                    {"tags", {"全画幅", "含电池"}},
                    {"note", "含充电器与收纳包"}});
  }
  return rows;
}

// A fresh rental shop for each round, so that every import adds all its rows.
std::shared_ptr<service::State> rental_shop() {
  auto state = new_state();
  auto db = state->db->lock().value();
  const json shop = {{"id", "bench-shop"}, {"accountId", "bench-shop"}, {"mode", "demo"}};
  const json settings = {{"id", "bench-shop"}, {"accountId", "bench-shop"}, {"enabled", true}};
  if (!store::put_record(db.conn(), store::kind::kAccounts, "bench-shop", "bench-shop", shop).ok() ||
      !store::put_record(db.conn(), store::kind::kRentalSettings, "bench-shop", "bench-shop", settings).ok())
    std::abort();
  return state;
}

void BM_PreviewAndImport5000(benchmark::State& st) {
  const json payload = {{"accountId", "bench-shop"}, {"rows", device_rows()}};
  for (auto _ : st) {
    st.PauseTiming();
    auto state = rental_shop();
    st.ResumeTiming();
    auto preview = service::run_local_action(*state, "rental_devices_import_preview", payload);
    auto imported = service::run_local_action(*state, "rental_devices_import", payload);
    if (!preview.ok() || !imported.ok() || (*imported)["imported"] != 5000) {
      st.SkipWithError("import failed");
      break;
    }
  }
}
BENCHMARK(BM_PreviewAndImport5000)->Unit(benchmark::kMillisecond);

// The same 5,000 device records with their random ids, already in their stored form, inserted with
// the C API.
void BM_RawInsert5000(benchmark::State& st) {
  std::vector<std::pair<std::string, std::string>> bodies;
  for (const json& row : device_rows()) {
    json d = row;
    d.erase("rowNumber");
    d["id"] = base::uuid_v4();
    d["accountId"] = "bench-shop";
    d["itemId"] = "";
    d["photoData"] = "";
    d["version"] = 1;
    d["updatedAt"] = kNow;
    bodies.emplace_back(d["id"].get<std::string>(), d.dump());
  }
  for (auto _ : st) {
    st.PauseTiming();
    auto state = rental_shop();
    auto db = state->db->lock().value();
    sqlite3* handle = db.conn().handle();
    st.ResumeTiming();
    sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "INSERT INTO records(kind,account,id,body) VALUES('rentalDevices','bench-shop',?1,?2)",
                       -1, &stmt, nullptr);
    for (const auto& [id, body] : bodies) {
      sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_text(stmt, 2, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
      if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
  }
}
BENCHMARK(BM_RawInsert5000)->Unit(benchmark::kMillisecond);

}  // namespace
