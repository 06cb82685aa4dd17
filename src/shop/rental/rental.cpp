/*
 * Routes each rental action by name to its handler, with the settings save as the only action
 * handled before the mode check. Every other action first passes require_rental_mode, which reads
 * the shop's settings record, stored under the account id as both its kind key and its record id.
 * An unknown action name is checked only after the mode check, so while rental mode is off it gets
 * the mode-off error rather than the unknown-action one.
 */
#include "shop/rental/rental.hpp"

#include "store/kinds.hpp"
#include "store/records.hpp"

namespace rental {
namespace {

using base::json;

// Turning rental mode off touches no device or booking: they wait for the mode to come back.
base::Result<json> save_settings(store::Connection& conn, const std::string& account_id, const json& payload) {
  // Only a JSON boolean is accepted: a missing member, a number or a text such as "true" all fail
  // before anything is written.
  const std::optional<bool> enabled = base::bool_member(payload, "enabled");
  if (!enabled) return base::fail(kEnabledNotBoolean);
  json settings = {{"id", account_id}, {"accountId", account_id}, {"enabled", *enabled}};
  BASE_TRY(store::put_record(conn, store::kind::kRentalSettings, account_id, account_id, settings));
  BASE_TRY(store::append_audit(conn, account_id, "租赁模式", store::kAuditSuccess,
                               *enabled ? "已开启" : "已关闭，设备和排期保留"));
  return settings;
}

base::Status require_rental_mode(store::Connection& conn, const std::string& account_id) {
  BASE_ASSIGN_OR_RETURN(std::optional<json> settings,
                        store::find_record(conn, store::kind::kRentalSettings, account_id, account_id));
  // A missing settings record, and an enabled member that is absent, false or not a boolean, all
  // count as off.
  if (!settings || base::bool_member(*settings, "enabled") != true) return base::fail(kRentalModeOff);
  return base::ok();
}

}  // namespace

base::Result<json> run_rental_action(std::string_view action, const json& payload, const std::string& account_id,
                                     store::Connection& conn) {
  if (action == "rental_settings_save") return save_settings(conn, account_id, payload);
  // Runs before the device, import and booking actions, so none of them reads or writes anything
  // while the mode is off.
  BASE_TRY(require_rental_mode(conn, account_id));
  if (action == "rental_device_save") return save_device(conn, account_id, payload);
  if (action == "rental_devices_import_preview") return import_devices(conn, account_id, payload, false);
  if (action == "rental_devices_import") return import_devices(conn, account_id, payload, true);
  if (action == "rental_save") return save_booking(conn, account_id, payload);
  return base::fail(kUnknownRentalAction);
}

}  // namespace rental
