#pragma once
// The start-up pass over whole marketplace answers stored as `sync_payloads` records ("items" and
// "sessions"): it normalises them and fills picture URLs that stored items and sessions still
// lack. It creates nothing, removes nothing and changes no other field, so it can run on every
// start. It lives with the normalisers it depends on.
#include <string>

#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace store {

// One stored answer: the three text columns (account, id, body) of its row.
struct LegacyPayload {
  std::string account;
  std::string id;
  std::string body;
};
base::Result<LegacyPayload> legacy_payload_row(const Query& row);

// Runs the pass in one "BEGIN IMMEDIATE" transaction on a connection not yet shared.
base::Status migrate_legacy_payloads(Connection& conn);

}  // namespace store
