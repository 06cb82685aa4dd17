#pragma once
// The workspace owner and the switch between product users. The five core tables always hold
// the current owner's rows; a switch parks them in `private_` tables under the old owner and
// brings the new owner's parked rows back, all inside one savepoint.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace workspace {

// The tables a switch moves, in this order. Tables of the maker's service client stay put.
inline constexpr std::array<std::string_view, 5> kMovedTables = {"records", "credentials", "audit", "meta",
                                                                 "dedup"};

// Runs after a committed switch to give the new workspace its demo data
// (store::seed_demo_workspace in the application; tests pass their own or nothing).
using Seeder = std::function<base::Status(store::Connection&)>;

// The recorded owner: none when no owner was ever recorded, "" for the signed-out workspace.
base::Result<std::optional<std::string>> load_owner(store::Connection& conn);

// Moves the workspace to `new_owner` ("" = signed out). False when nothing had to change; true
// after a switch. Any failure inside the savepoint undoes every move and the owner row. A
// failure of `seed` after the switch is returned although the switch stays committed.
base::Result<bool> switch_owner(store::Connection& conn, std::string_view new_owner, const Seeder& seed);

// The column name (second column) of one row of "PRAGMA table_info(...)".
base::Result<std::string> column_name_row(const store::Query& row);

}  // namespace workspace
