#pragma once
// The demo workspace: two small demo shops (listings, chats, orders, reply rules) from a document
// built into the application, inserted once per workspace owner, followed by the demo upgrade.
#include <string_view>

#include "base/result.hpp"

namespace store {

class Connection;

// The embedded seed document (JSON text; generated from src/store/demo/seed.json at build time).
std::string_view demo_seed_document();

inline constexpr const char* kDemoSeedMalformed = "演示数据格式错误";

// Inserts the seed document once per workspace (marker: meta "seed" = "1", checked and written in
// the same transaction), then runs demo::upgrade_demo_workspace. Runs on a connection the caller
// already holds (before it is shared at start-up, or under the store lock during a switch).
// Passed as workspace::switch_owner's seeder (directly: it has no overloads), which runs it after
// every committed switch; start-up calls it under the store lock after restoring the session.
base::Status seed_demo_workspace(Connection& conn);

}  // namespace store
