#pragma once
// The sealing of stored cookie jars: AES-256-GCM under one random 256-bit credentials key that
// lives only in the system keyring. The account id is the associated data, so a sealed value
// copied into another account's row does not open.
//
// Sealed form: "sealed:v1:" + Base64(nonce(12) | ciphertext | tag(16)). Any value that begins
// "sealed:" is taken as sealed; a version this build does not know does not open.
//
// The key is read from the keyring once and then kept in memory. Keyring calls may block (an
// unlock prompt), so callers seal and open with the database lock released, or load the key with
// `load_key` before they take it; `seal` and `open` reach the keyring only while the key is not
// in memory.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"
#include "store/credential_vault.hpp"

namespace store {

class Database;

struct VaultConfig {
  // The keyring item of the credentials key. Not of the form of an account id, so it can never be
  // mistaken for an older per-shop cookie item.
  std::string key_item = "credentials-key";
};

inline constexpr std::string_view kSealedPrefix = "sealed:";
inline constexpr std::string_view kSealedV1 = "sealed:v1:";
// The key item holds something that is not a Base64 text of 32 bytes.
inline constexpr const char* kVaultKeyDamaged = "本机凭据密钥已损坏";

class KeyringVault : public CredentialVault {
 public:
  explicit KeyringVault(std::shared_ptr<platform::SecretStore> secrets, VaultConfig config = {});
  ~KeyringVault() override;
  KeyringVault(const KeyringVault&) = delete;
  KeyringVault& operator=(const KeyringVault&) = delete;

  bool is_sealed(std::string_view stored) const override;
  // Fails with the keyring's text when the key cannot be had; never seals under a key that was
  // not stored in the keyring first.
  base::Result<std::string> seal(std::string_view plain, std::string_view account) override;
  // Fails with the keyring's text when the keyring cannot be used, and with
  // "本地登录凭据格式异常，请重新登录" when the value does not open (tampered, another account's,
  // unknown version, or no key exists at all).
  base::Result<std::string> open(std::string_view sealed, std::string_view account) override;

  // Reads the key into memory (a keyring call). With `create`, a keyring that answers "no such
  // item" gets a new random key (the first write); a keyring that cannot be reached never does,
  // so an existing key is never replaced.
  base::Status load_key(bool create);
  // True once the key is in memory.
  bool has_key() const;

 private:
  using Key = std::array<unsigned char, 32>;
  enum class KeyState { unknown, missing, present };

  base::Status load_key_locked(bool create);

  std::shared_ptr<platform::SecretStore> secrets_;
  VaultConfig config_;
  mutable std::mutex mu_;  // guards the key; held across its keyring read so one key is ever made
  KeyState state_ = KeyState::unknown;
  Key key_{};
};

// Start-up, right after the database opens and before anything reads a jar. When jars are still
// stored as plain JSON (older data), it loads the credentials key (creating it when there is none)
// and seals every such jar, parked owners' jars included, in one transaction. Only that needs the
// keyring: when the key cannot be had, the rows stay as they are and start-up goes on (the next
// start tries again). Sealed jars are opened when they are read.
base::Status prepare_credentials(Database& db, KeyringVault& vault);

}  // namespace store
