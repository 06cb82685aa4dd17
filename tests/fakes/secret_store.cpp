/*
 * Keeps an in-memory keyring whose read, write and remove first pass through enter, which logs
 * "op:item", runs the test hook and answers from the current mode. Only when that answer is ok do
 * they touch the item map. Write and remove can also fail on their own flags after passing enter.
 * peek, put and erase reach the map directly, with no log or mode.
 */
#include "fakes/secret_store.hpp"

namespace fakes {

base::Status MemorySecretStore::enter(const char* op, std::string_view item) {
  // The hook and mode are copied under the lock and used after it is released, so a hook that
  // calls back into this store (std::mutex is not recursive) does not deadlock.
  std::function<void(const std::string&, const std::string&)> hook;
  Mode mode;
  {
    std::lock_guard lock(mu_);
    calls_.push_back(std::string(op) + ":" + std::string(item));
    hook = hook_;
    mode = mode_;
  }
  if (hook) hook(op, std::string(item));
  switch (mode) {
    case Mode::available: return base::ok();
    case Mode::locked: return platform::keyring_locked();
    case Mode::unreachable: return platform::keyring_unavailable();
  }
  // Reached only for a value outside the three named modes, which then answers as available.
  return base::ok();
}

base::Result<std::optional<std::string>> MemorySecretStore::read(std::string_view item) {
  BASE_TRY(enter("read", item));
  std::lock_guard lock(mu_);
  auto it = items_.find(item);
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

base::Status MemorySecretStore::write(std::string_view item, std::string_view secret) {
  BASE_TRY(enter("write", item));
  std::lock_guard lock(mu_);
  // The write is already logged when this refusal happens, and the item keeps its old value.
  if (fail_writes_) return platform::keyring_unavailable();
  items_[std::string(item)] = std::string(secret);
  return base::ok();
}

base::Status MemorySecretStore::remove(std::string_view item) {
  BASE_TRY(enter("remove", item));
  std::lock_guard lock(mu_);
  if (fail_removes_) return platform::keyring_unavailable();
  auto it = items_.find(item);
  // Removing an absent item succeeds, so repeated removes are ok.
  if (it != items_.end()) items_.erase(it);
  return base::ok();
}

void MemorySecretStore::set_mode(Mode mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

void MemorySecretStore::fail_writes(bool fail) {
  std::lock_guard lock(mu_);
  fail_writes_ = fail;
}

void MemorySecretStore::fail_removes(bool fail) {
  std::lock_guard lock(mu_);
  fail_removes_ = fail;
}

void MemorySecretStore::on_call(std::function<void(const std::string&, const std::string&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

std::optional<std::string> MemorySecretStore::peek(const std::string& item) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(item);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::put(const std::string& item, std::string secret) {
  std::lock_guard lock(mu_);
  items_[item] = std::move(secret);
}

void MemorySecretStore::erase(const std::string& item) {
  std::lock_guard lock(mu_);
  items_.erase(item);
}

std::vector<std::string> MemorySecretStore::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

void MemorySecretStore::clear_calls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

}  // namespace fakes
