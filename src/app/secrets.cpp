/*
 * Puts one keyring into the shared state and runs the start-up secret steps in order.
 */
#include "app/secrets.hpp"

#include "core/state.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"

namespace service {

// The vault and the session tokens are built over the same keyring that is stored in `secrets`.
void attach_secrets(State& state, std::shared_ptr<platform::SecretStore> keyring) {
  state.secrets = keyring;
  state.vault = std::make_shared<store::KeyringVault>(keyring);
  state.session_tokens = std::make_shared<product_auth::SessionTokens>(keyring);
}

base::Status restore_secrets_at_startup(store::Database& db, store::KeyringVault& vault,
                                        product_auth::SessionTokens& tokens,
                                        const workspace::Seeder& seed) {
  // Credentials are prepared first; if that fails, the session is not restored and the error is
  // returned.
  BASE_TRY(store::prepare_credentials(db, vault));
  return product_auth::restore_session_at_startup(db, tokens, seed);
}

}  // namespace service
