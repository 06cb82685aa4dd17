#include "store/demo/seed.hpp"

#include "base/json.hpp"
#include "base/text.hpp"
#include "store/database.hpp"
#include "store/demo/demo.hpp"
#include "store/records.hpp"

namespace store {
namespace {

constexpr const char* kSeedMarker = "seed";

base::Status insert_seed_document(Connection& conn) {
  auto doc = base::parse(demo_seed_document());
  if (!doc.ok() || !doc->is_object()) return base::fail(kDemoSeedMalformed);
  // nlohmann's object keeps its keys in byte order, which is the order the kinds are written in.
  for (const auto& [kind, records] : doc->items()) {
    if (!records.is_array()) return base::fail(kDemoSeedMalformed);
    for (const auto& record : records)
      BASE_TRY(put_record(conn, kind, base::json_text(record, "accountId"), base::json_text(record, "id"),
                          record));
  }
  return write_meta(conn, kSeedMarker, "1");
}

}  // namespace

base::Status seed_demo_workspace(Connection& conn) {
  // The marker is read inside the transaction that writes the data, so two processes starting on
  // the same file cannot both find it missing and seed twice.
  BASE_TRY(with_transaction(conn, [&]() -> base::Status {
    BASE_ASSIGN_OR_RETURN(auto marker, read_meta(conn, kSeedMarker));
    if (marker) return base::ok();
    return insert_seed_document(conn);
  }));
  return demo::upgrade_demo_workspace(conn);
}

}  // namespace store
