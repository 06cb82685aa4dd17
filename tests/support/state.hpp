#pragma once
// A service::State for tests: the one database connection (in memory unless a path is given)
// behind the store lock, and, when a keyring is given, the vault of the stored jars and the
// product session's token holder over it, as start-up attaches them.
#include <memory>
#include <string>

#include "core/state.hpp"

namespace base {
class Runtime;
}
namespace platform {
class SecretStore;
}
namespace store {
class Database;
}

namespace support {

struct StateOptions {
  std::string database = ":memory:";
  std::shared_ptr<platform::SecretStore> keyring;  // none: no keyring, no vault, no token holder
  base::Runtime* runtime = nullptr;                // where the operation lock resumes its waiters
};

// Throws when the database cannot be opened: a test cannot go on without it.
std::shared_ptr<service::State> make_state(StateOptions options = {});

// How long the connection waits for another connection's lock on its file (5 s as opened): a test
// shortens it to outlast it without waiting seconds.
void set_busy_timeout(store::Database& db, int ms);

}  // namespace support
