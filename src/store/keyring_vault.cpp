#include "store/keyring_vault.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/codec.hpp"

namespace store {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr const char* kMalformed = "本地登录凭据格式异常，请重新登录";
constexpr const char* kSealFailed = "无法保存本地登录凭据";

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Keeps a plain text from lingering in freed memory.
struct Wipe {
  std::string& s;
  ~Wipe() {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  }
};

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

KeyringVault::KeyringVault(std::shared_ptr<platform::SecretStore> secrets, VaultConfig config)
    : secrets_(std::move(secrets)), config_(std::move(config)) {}

KeyringVault::~KeyringVault() { OPENSSL_cleanse(key_.data(), key_.size()); }

bool KeyringVault::is_sealed(std::string_view stored) const { return stored.starts_with(kSealedPrefix); }

bool KeyringVault::has_key() const {
  std::lock_guard lock(mu_);
  return state_ == KeyState::present;
}

base::Status KeyringVault::load_key(bool create) {
  std::lock_guard lock(mu_);
  return load_key_locked(create);
}

base::Status KeyringVault::load_key_locked(bool create) {
  if (state_ == KeyState::present) return base::ok();
  if (state_ == KeyState::unknown || create) {
    BASE_ASSIGN_OR_RETURN(std::optional<std::string> stored, secrets_->read(config_.key_item));
    if (stored) {
      Wipe wipe_stored{*stored};
      auto raw = base::base64_decode(*stored);
      if (!raw || raw->size() != key_.size()) {
        if (raw) OPENSSL_cleanse(raw->data(), raw->size());
        // Replacing it would orphan every jar sealed under the old key for good; leave the
        // damaged item to the user rather than guess.
        return base::fail(kVaultKeyDamaged);
      }
      std::copy(raw->begin(), raw->end(), key_.begin());
      OPENSSL_cleanse(raw->data(), raw->size());
      state_ = KeyState::present;
      return base::ok();
    }
    state_ = KeyState::missing;
  }
  if (!create) return base::ok();
  std::string fresh = base::random_bytes(key_.size());
  Wipe wipe_fresh{fresh};
  std::string text = base::base64_encode(fresh);
  Wipe wipe_text{text};
  BASE_TRY(secrets_->write(config_.key_item, text));
  std::copy(fresh.begin(), fresh.end(), key_.begin());
  state_ = KeyState::present;
  return base::ok();
}

base::Result<std::string> KeyringVault::seal(std::string_view plain, std::string_view account) {
  std::lock_guard lock(mu_);
  BASE_TRY(load_key_locked(true));
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  std::string nonce = base::random_bytes(kNonceSize);
  std::copy(nonce.begin(), nonce.end(), out.begin());
  CipherCtx c;
  int len = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key_.data(), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(c.ctx, nullptr, &len, bytes(account), static_cast<int>(account.size())) != 1 ||
      EVP_EncryptUpdate(c.ctx, bytes(out) + kNonceSize, &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(c.ctx, bytes(out) + kNonceSize + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(out) + kNonceSize + plain.size()) != 1) {
    return base::fail(kSealFailed);
  }
  return std::string(kSealedV1) + base::base64_encode(out);
}

base::Result<std::string> KeyringVault::open(std::string_view sealed, std::string_view account) {
  if (!sealed.starts_with(kSealedV1)) return base::fail(kMalformed);
  auto raw = base::base64_decode(sealed.substr(kSealedV1.size()));
  if (!raw || raw->size() < kNonceSize + kTagSize) return base::fail(kMalformed);
  std::lock_guard lock(mu_);
  BASE_TRY(load_key_locked(false));
  // No key anywhere: whatever sealed this value is gone, and the jar with it.
  if (state_ != KeyState::present) return base::fail(kMalformed);
  const std::size_t size = raw->size() - kNonceSize - kTagSize;
  std::string plain(size, '\0');
  Wipe wipe_plain{plain};
  std::string tag = raw->substr(kNonceSize + size);
  CipherCtx c;
  int len = 0;
  int total = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key_.data(), bytes(*raw)) != 1 ||
      EVP_DecryptUpdate(c.ctx, nullptr, &len, bytes(account), static_cast<int>(account.size())) != 1 ||
      EVP_DecryptUpdate(c.ctx, bytes(plain), &len, bytes(*raw) + kNonceSize, static_cast<int>(size)) != 1) {
    return base::fail(kMalformed);
  }
  total = len;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, bytes(plain) + total, &len) != 1) {
    return base::fail(kMalformed);
  }
  std::string result = plain;
  return result;
}

}  // namespace store
