#pragma once
// An in-memory keyring for tests. It can be switched to answer as a locked or unreachable
// keyring, made to refuse writes or deletions, and it records every call (item names only) so
// tests can see what was asked and when.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/secret_store.hpp"

namespace fakes {

class MemorySecretStore : public platform::SecretStore {
 public:
  enum class Mode { available, locked, unreachable };

  void set_mode(Mode mode);
  void fail_writes(bool fail);
  void fail_removes(bool fail);
  // Runs at the start of every call, before the answer is decided (for example to check that no
  // database lock is held across a keyring call).
  void on_call(std::function<void(const std::string& op, const std::string& item)> hook);

  // Direct access that bypasses the mode and the call log.
  std::optional<std::string> peek(const std::string& item) const;
  void put(const std::string& item, std::string secret);
  void erase(const std::string& item);

  // "read:item", "write:item", "remove:item", in call order.
  std::vector<std::string> calls() const;
  void clear_calls();

 protected:
  base::Result<std::optional<std::string>> do_read(std::string_view item) override;
  base::Status do_write(std::string_view item, std::string_view secret) override;
  base::Status do_remove(std::string_view item) override;

 private:
  base::Status enter(const char* op, std::string_view item);

  mutable std::mutex mu_;
  std::map<std::string, std::string, std::less<>> items_;
  std::vector<std::string> calls_;
  Mode mode_ = Mode::available;
  bool fail_writes_ = false;
  bool fail_removes_ = false;
  std::function<void(const std::string&, const std::string&)> hook_;
};

}  // namespace fakes
