#pragma once
// The demo upgrade: one-time steps that bring every workspace's demo data up to date, each
// guarded by its own meta marker and run in its own transaction. Step 1 generates the rental
// dataset of demo_scale.hpp; step 2 adds group and tags to the generated devices.
#include <cstdint>

#include "base/result.hpp"

namespace store {
class Connection;
}

namespace demo {

inline constexpr const char* kScaleMarker = "demo_scale_v1";
inline constexpr const char* kDeviceMetadataMarker = "demo_device_metadata_v1";
inline constexpr const char* kAccountIdTaken = "演示空间编号已存在，未覆盖已有数据";
inline constexpr const char* kUpgraded = "演示空间已升级";

// Runs both steps; the clock is read once, so every date and time of the run comes from the same
// reading. Opens its own transactions: the caller must not hold one.
base::Status upgrade_demo_workspace(store::Connection& conn);

// Step 1, inside the caller's transaction: writes the dataset dated around `now_ms` and the
// marker, unless the marker is already set. Fails with kAccountIdTaken, writing nothing the
// caller keeps, when a generated shop id is already in use.
base::Status generate_scale_dataset(store::Connection& conn, std::int64_t now_ms);

// Step 2, inside the caller's transaction: gives every generated device of a shop that is still
// a demo shop its group and tags (only those it lacks), then writes the marker with `now_ms`.
base::Status add_device_metadata(store::Connection& conn, std::int64_t now_ms);

}  // namespace demo
