#pragma once
// The shared state of the native core: the one HTTP client, the one database connection behind
// its lock, and the operation lock that serialises live marketplace work.
#include <memory>

#include "base/runtime.hpp"
#include "net/http.hpp"

namespace store {
class Database;
}

namespace service {

struct State {
  std::shared_ptr<net::Client> client;
  // The one SQLite connection with its lock (the store lock).
  std::shared_ptr<store::Database> db;
  // One permit; always taken before the store lock, never while holding it.
  base::AsyncMutex operation_lock;
};

}  // namespace service
