#pragma once
// The demo-scale rental shops written again under live shop ids ("live-rental-…", mode "live"):
// a real seller's workspace of the same size, for the benchmarks of what only live shops do.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "store/database.hpp"
#include "store/demo/scale.hpp"
#include "store/records.hpp"

namespace bench {

inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Writes the whole dataset, generated around `now_ms`, in one transaction.
inline base::Status put_live_scale(store::Connection& conn, std::int64_t now_ms) {
  return store::with_transaction(conn, [&]() -> base::Status {
    return demo::for_each_scale_record(now_ms, [&](demo::ScaleRecord& r) {
      replace_all(r.account, "demo-rental-", "live-rental-");
      replace_all(r.id, "demo-rental-", "live-rental-");
      replace_all(r.body, "demo-rental-", "live-rental-");
      replace_all(r.body, R"("mode":"demo")", R"("mode":"live")");
      return store::put_record_text(conn, r.kind, r.account, r.id, r.body);
    });
  });
}

}  // namespace bench
