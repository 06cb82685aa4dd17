#pragma once
// The seam between the credential rows of the store and the sealing of cookie jars. The store
// keeps whatever text the vault produces; the vault owns the cipher and the credentials key (kept
// in the system keyring, never in the database).
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace store {

class CredentialVault {
 public:
  virtual ~CredentialVault() = default;
  // True when a stored value is in the vault's sealed form (as opposed to a legacy plain JSON text).
  virtual bool is_sealed(std::string_view stored) const = 0;
  // Seals a jar's JSON text for the row of `account` (the account id is bound into the seal, so a
  // value moved to another account's row does not open).
  virtual base::Result<std::string> seal(std::string_view plain, std::string_view account) = 0;
  // Opens a sealed value of `account`'s row. Fails when the key is unavailable, the value was
  // tampered with or belongs to another account.
  virtual base::Result<std::string> open(std::string_view sealed, std::string_view account) = 0;
};

}  // namespace store
