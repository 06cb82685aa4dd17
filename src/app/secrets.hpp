#pragma once
// The keyring in the shared state, and the start-up steps that need it. Start-up (window mode and
// the one-shot backup alike), right after the database opens:
//   1. attach_secrets(state, keyring)       the keyring, the vault of the jars, the session token
//   2. restore_secrets_at_startup(db, vault, tokens, seed)
//        a. store::prepare_credentials      seal jars left in plain text, when the key can be had
//        b. product_auth::restore_session_at_startup
// then the demo seeding and the rest. The keyring is needed only for a session that has not
// expired: a keyring that cannot be used then is an error (of a keyring kind), and it never signs
// the user out or parks the workspace. The one-shot backup stops on it; the window mode starts
// with the session unusable until the keyring answers. Sealed jars wait until they are read.
#include <memory>

#include "base/result.hpp"
#include "store/workspace.hpp"

namespace platform {
class SecretStore;
}
namespace product_auth {
class SessionTokens;
}
namespace store {
class Database;
class KeyringVault;
}  // namespace store

namespace service {

struct State;

// Sets `secrets` (the keyring older per-shop items are read from), `vault` (the sealing of the
// stored jars) and `session_tokens`, all over one keyring.
void attach_secrets(State& state, std::shared_ptr<platform::SecretStore> keyring);

base::Status restore_secrets_at_startup(store::Database& db, store::KeyringVault& vault,
                                        product_auth::SessionTokens& tokens,
                                        const workspace::Seeder& seed);

}  // namespace service
