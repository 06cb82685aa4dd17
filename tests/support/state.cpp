/*
 * Builds a service::State around one freshly opened database and throws when it cannot be opened.
 * A given runtime goes to the operation lock, and a given keyring backs the secrets, the vault and
 * the session tokens.
 */
#include "support/state.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "maker/product_auth/session.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"

namespace support {

std::shared_ptr<service::State> make_state(StateOptions options) {
  auto conn = store::open_database(options.database);
  if (!conn.ok()) throw std::runtime_error(conn.error());
  auto state = std::make_shared<service::State>();
  state->db = std::make_shared<store::Database>(std::move(conn).value());
  if (options.runtime != nullptr) state->operation_lock.set_runtime(options.runtime);
  if (options.keyring) {
    state->secrets = options.keyring;
    state->vault = std::make_shared<store::KeyringVault>(options.keyring);
    state->session_tokens = std::make_shared<product_auth::SessionTokens>(options.keyring);
  }
  return state;
}

void set_busy_timeout(store::Database& db, int ms) {
  // Takes the store lock so the raw SQLite handle is not used by another caller while the timeout
  // is set.
  auto guard = db.lock();
  if (!guard.ok()) throw std::runtime_error(guard.error());
  sqlite3_busy_timeout(guard->conn().handle(), ms);
}

}  // namespace support
