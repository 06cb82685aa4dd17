#pragma once
// The shared state of the native core: the one HTTP client, the one database connection behind
// its lock, and the operation lock that serialises live marketplace work.
#include <memory>

#include "base/runtime.hpp"
#include "net/http.hpp"

namespace store {
class Database;
class KeyringVault;
}
namespace platform {
class SecretStore;
}
namespace product_auth {
class SessionTokens;
}

namespace service {

struct State {
  std::shared_ptr<net::Client> client;
  // The one SQLite connection with its lock (the store lock).
  std::shared_ptr<store::Database> db;
  // One permit; always taken before the store lock, never while holding it.
  base::AsyncMutex operation_lock;
  // The system keyring (never called while the store lock is held).
  std::shared_ptr<platform::SecretStore> secrets;
  // The sealing of stored cookie jars. Writers call `vault->load_key(true)` before taking the
  // store lock, so that a first write does not wait on the keyring while holding it.
  std::shared_ptr<store::KeyringVault> vault;
  // The product session token as last read from or written to the keyring.
  std::shared_ptr<product_auth::SessionTokens> session_tokens;
};

}  // namespace service
