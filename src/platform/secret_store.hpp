#pragma once
// The system keyring as the core sees it: small secrets (the credentials key, the product session
// token, the forum token, older per-shop cookie items) filed under the application's service name
// and an item name. The shell implements it over the Secret Service; tests use an in-memory fake.
#include <optional>
#include <string>
#include <string_view>

#include "base/product.hpp"
#include "base/result.hpp"

namespace platform {

// The service attribute every item of the application carries.
inline constexpr std::string_view kSecretService = base::product::kIdentifier;

// Texts of a keyring that cannot be used. They never name what was asked for, and never carry a
// secret.
inline constexpr std::string_view kKeyringUnavailable = "无法连接系统密钥环";
inline constexpr std::string_view kKeyringLocked = "系统密钥环已锁定，请解锁后重试";

// The two failures with their kinds (base::is_keyring tells them from any other).
inline base::Error keyring_unavailable() {
  return base::fail(std::string(kKeyringUnavailable), base::ErrorKind::keyring_unavailable);
}
inline base::Error keyring_locked() {
  return base::fail(std::string(kKeyringLocked), base::ErrorKind::keyring_locked);
}

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Found (the secret), missing (nullopt) or unavailable (an error of a keyring kind). A keyring that cannot be
  // reached or stays locked is always an error: reading it as "missing" would make callers throw
  // away sessions and keys that still exist.
  virtual base::Result<std::optional<std::string>> read(std::string_view item) = 0;

  // Creates the item or replaces its secret.
  virtual base::Status write(std::string_view item, std::string_view secret) = 0;

  // Deletes the item; a missing item is no error.
  virtual base::Status remove(std::string_view item) = 0;
};

}  // namespace platform
