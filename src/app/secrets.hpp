#pragma once
// The keyring in the shared state, and the start-up steps that need it. Start-up (window mode and
// the one-shot backup alike), right after the database opens:
//   1. attach_secrets(state, keyring)      vault on the connection, session token holder
//   2. restore_secrets_at_startup(state, seed)
//        a. store::prepare_credentials      seal plain jars, load the credentials key
//        b. product_auth::restore_session_at_startup
// then the demo seeding and the rest. A keyring that cannot be used is an error of step 2 for
// start-up to report; it never signs the user out or parks the workspace.
#include <memory>

#include "base/result.hpp"
#include "store/workspace.hpp"

namespace platform {
class SecretStore;
}

namespace service {

struct State;

// Needs `state.db`. Sets `secrets`, `vault` (also on the connection) and `session_tokens`.
void attach_secrets(State& state, std::shared_ptr<platform::SecretStore> keyring);

base::Status restore_secrets_at_startup(State& state, const workspace::Seeder& seed);

}  // namespace service
