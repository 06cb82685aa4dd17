#pragma once
// Lock order across layers that cannot see each other. The store lock (the mutex of the one
// database connection) is never held across a keyring call, which may wait for an unlock prompt
// as long as the user takes: the store records, per thread, that it holds the lock, and the
// keyring interface checks before every call. Debug builds abort on a violation.
namespace base::lock_order {

// Called by the store lock's guard as it takes and releases the lock on this thread.
void store_lock_taken();
void store_lock_released();

// True while this thread holds the store lock.
bool store_lock_held();

// In debug builds, aborts with a message naming `call` when this thread holds the store lock; in
// release builds it does nothing.
void check_keyring_call(const char* call);

}  // namespace base::lock_order
