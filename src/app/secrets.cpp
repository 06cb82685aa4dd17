#include "app/secrets.hpp"

#include "core/state.hpp"
#include "maker/product_auth/session.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"

namespace service {

void attach_secrets(State& state, std::shared_ptr<platform::SecretStore> keyring) {
  state.secrets = keyring;
  state.vault = std::make_shared<store::KeyringVault>(keyring);
  state.session_tokens = std::make_shared<product_auth::SessionTokens>(keyring);
  if (state.db) state.db->set_vault(state.vault);
}

base::Status restore_secrets_at_startup(State& state, const workspace::Seeder& seed) {
  if (!state.db) return base::fail(store::kDatabaseUnavailable);
  if (!state.vault || !state.session_tokens) return base::fail(std::string(platform::kKeyringUnavailable));
  BASE_TRY(store::prepare_credentials(*state.db, *state.vault));
  return product_auth::restore_session_at_startup(*state.db, *state.session_tokens, seed);
}

}  // namespace service
