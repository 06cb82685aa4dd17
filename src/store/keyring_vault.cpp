#include "store/keyring_vault.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "base/codec.hpp"
#include "base/log.hpp"
#include "base/lock_order.hpp"
#include "store/database.hpp"
#include "store/records.hpp"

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

// The user reads only "malformed, sign in again"; why it would not open goes to the log.
base::Error malformed(std::string_view cause) {
  base::log::warn("credentials", "a sealed jar does not open: " + std::string(cause));
  return base::fail(kMalformed);
}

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
  const bool ask = state_ == KeyState::unknown || create;
  // Under the store lock the keyring, which may wait on the user, is not asked: the answer is what
  // the last attempt said. Readers and writers load the key before they take the lock.
  if (ask && base::lock_order::store_lock_held()) return reason_;
  if (ask) {
    auto read = secrets_->read(config_.key_item);
    if (!read.ok()) {
      reason_ = read.take_error();
      return reason_;
    }
    std::optional<std::string> stored = std::move(*read);
    if (stored) {
      Wipe wipe_stored{*stored};
      auto raw = base::base64_decode(*stored);
      if (!raw || raw->size() != key_.size()) {
        if (raw) OPENSSL_cleanse(raw->data(), raw->size());
        // Replacing it would orphan every jar sealed under the old key for good; leave the
        // damaged item to the user rather than guess.
        base::log::error("credentials", "the credentials key item is not a Base64 text of 32 bytes");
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
  if (auto written = secrets_->write(config_.key_item, text); !written.ok()) {
    reason_ = written.take_error();
    return reason_;
  }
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
    base::log::error("credentials", "the cipher failed while sealing");
    return base::fail(kSealFailed);
  }
  return std::string(kSealedV1) + base::base64_encode(out);
}

base::Result<std::string> KeyringVault::open(std::string_view sealed, std::string_view account) {
  if (!sealed.starts_with(kSealedV1)) return malformed("unknown sealed form");
  auto raw = base::base64_decode(sealed.substr(kSealedV1.size()));
  if (!raw || raw->size() < kNonceSize + kTagSize) return malformed("damaged sealed form");
  std::lock_guard lock(mu_);
  BASE_TRY(load_key_locked(false));
  // No key anywhere: whatever sealed this value is gone, and the jar with it.
  if (state_ != KeyState::present) return malformed("no credentials key exists");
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
    return malformed("the cipher failed");
  }
  total = len;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, bytes(plain) + total, &len) != 1) {
    return malformed("not sealed under this key for this account, or altered");
  }
  std::string result = plain;
  return result;
}

namespace {

constexpr std::string_view kHasParked =
    "SELECT 1 FROM sqlite_master WHERE type='table' AND name='private_credentials'";
constexpr std::string_view kParkedRows = "SELECT rowid,account,cookies FROM private_credentials ORDER BY rowid";
// By rowid, so a parked jar keeps its place and its owner.
constexpr std::string_view kResealParked = "UPDATE private_credentials SET cookies=?1 WHERE rowid=?2";

struct ParkedRow {
  std::int64_t rowid = 0;
  std::string account;
  std::string stored;
};

base::Result<std::vector<ParkedRow>> parked_rows(Connection& conn) {
  std::vector<ParkedRow> out;
  {
    BASE_ASSIGN_OR_RETURN(auto q, conn.query(kHasParked));
    BASE_ASSIGN_OR_RETURN(bool exists, q.step());
    if (!exists) return out;
  }
  BASE_ASSIGN_OR_RETURN(auto q, conn.query(kParkedRows));
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    out.push_back({q.column_int64(0), std::string(q.column_text(1)), std::string(q.column_text(2))});
  }
}

}  // namespace

base::Status prepare_credentials(Database& db, KeyringVault& vault) {
  bool plain = false;
  {
    BASE_ASSIGN_OR_RETURN(auto guard, db.lock());
    BASE_ASSIGN_OR_RETURN(auto rows, read_credential_rows(guard.conn()));
    BASE_ASSIGN_OR_RETURN(auto parked, parked_rows(guard.conn()));
    for (const auto& r : rows) plain = plain || !vault.is_sealed(r.stored);
    for (const auto& r : parked) plain = plain || !vault.is_sealed(r.stored);
  }
  // Sealed jars wait until they are read, and that read reports a keyring it cannot use: demo and
  // local data never depend on the keyring.
  if (!plain) return base::ok();
  // The keyring is asked with the database lock released. Without the key the plain rows stay as
  // they are, readable as before, and the next start tries again.
  if (auto key = vault.load_key(true); !key.ok()) {
    base::log::warn("credentials", "plain jars stay unsealed until the next start: " + key.error());
    return base::ok();
  }

  BASE_ASSIGN_OR_RETURN(auto guard, db.lock());
  Connection& conn = guard.conn();
  // The plain texts must not survive in freed pages or in the journal.
  return with_secure_delete(conn, [&] {
    return with_transaction(conn, [&]() -> base::Status {
      // Read again inside the transaction: this is what gets rewritten.
      BASE_ASSIGN_OR_RETURN(auto rows, read_credential_rows(conn));
      for (auto& r : rows) {
        if (vault.is_sealed(r.stored)) continue;
        BASE_ASSIGN_OR_RETURN(std::string value, vault.seal(r.stored, r.account));
        OPENSSL_cleanse(r.stored.data(), r.stored.size());
        BASE_TRY(write_credential_row(conn, r.account, value));
      }
      BASE_ASSIGN_OR_RETURN(auto parked, parked_rows(conn));
      for (auto& r : parked) {
        if (vault.is_sealed(r.stored)) continue;
        BASE_ASSIGN_OR_RETURN(std::string value, vault.seal(r.stored, r.account));
        OPENSSL_cleanse(r.stored.data(), r.stored.size());
        BASE_ASSIGN_OR_RETURN(auto q, conn.query(kResealParked));
        q.bind(1, value).bind(2, r.rowid);
        BASE_TRY(q.run());
      }
      return base::ok();
    });
  });
}

}  // namespace store
