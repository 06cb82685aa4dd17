#include "base/lock_order.hpp"

#include <cstdio>
#include <cstdlib>

namespace base::lock_order {
namespace {

// The store lock is not re-entrant, but a thread may hold guards of two databases (tests do).
thread_local int store_locks_held = 0;

}  // namespace

void store_lock_taken() { ++store_locks_held; }

void store_lock_released() { --store_locks_held; }

bool store_lock_held() { return store_locks_held > 0; }

void check_keyring_call([[maybe_unused]] const char* call) {
#ifndef NDEBUG
  if (store_locks_held > 0) {
    std::fprintf(stderr, "lock order: keyring call (%s) under the store lock\n", call);
    std::abort();
  }
#endif
}

}  // namespace base::lock_order
