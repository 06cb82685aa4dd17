// Sealing of stored cookie jars under the credentials key kept in the keyring.
#include <gtest/gtest.h>

#include "base/codec.hpp"
#include "fakes/secret_store.hpp"
#include "store/keyring_vault.hpp"

namespace {

using fakes::MemorySecretStore;

constexpr const char* kJar = R"({"_m_h5_tk":"tk_1","cookie2":"c2","unb":"2200"})";
constexpr const char* kMalformed = "本地登录凭据格式异常，请重新登录";

struct VaultTest : ::testing::Test {
  std::shared_ptr<MemorySecretStore> keyring = std::make_shared<MemorySecretStore>();
  store::KeyringVault vault{keyring};
};

TEST_F(VaultTest, SealsUnderAKeyMadeOnFirstWrite) {
  EXPECT_FALSE(keyring->peek("credentials-key"));
  auto sealed = vault.seal(kJar, "live-2200");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_TRUE(sealed->starts_with("sealed:v1:"));
  EXPECT_TRUE(vault.is_sealed(*sealed));
  EXPECT_EQ(sealed->find("cookie2"), std::string::npos);

  auto stored_key = keyring->peek("credentials-key");
  ASSERT_TRUE(stored_key);
  auto raw = base::base64_decode(*stored_key);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 32u);

  // A fresh nonce each time.
  EXPECT_NE(*vault.seal(kJar, "live-2200"), *sealed);

  auto opened = vault.open(*sealed, "live-2200");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(*opened, kJar);

  // The key outlives the process: another vault over the same keyring opens the value.
  store::KeyringVault later{keyring};
  auto again = later.open(*sealed, "live-2200");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, kJar);
}

TEST_F(VaultTest, PlainJsonIsNotSealed) {
  EXPECT_FALSE(vault.is_sealed(kJar));
  EXPECT_FALSE(vault.is_sealed("{}"));
  EXPECT_FALSE(vault.is_sealed(""));
  // A later format is still sealed (never parsed as a plain jar), it just does not open here.
  EXPECT_TRUE(vault.is_sealed("sealed:v9:AAAA"));
}

TEST_F(VaultTest, TamperedOrMalformedValuesDoNotOpen) {
  std::string sealed = *vault.seal(kJar, "live-2200");
  std::string raw = *base::base64_decode(sealed.substr(10));
  auto with_raw = [](std::string r) { return "sealed:v1:" + base::base64_encode(r); };
  auto flip = [&](std::size_t at) {
    std::string r = raw;
    r[at] = static_cast<char>(r[at] ^ 0x01);
    return with_raw(r);
  };
  const std::string cases[] = {
      flip(0),                                   // nonce
      flip(12),                                  // first byte of the ciphertext
      flip(raw.size() - 1),                      // tag
      with_raw(raw.substr(0, raw.size() - 1)),   // truncated tag
      with_raw(raw.substr(0, 27)),               // shorter than nonce and tag
      with_raw(raw + "x"),                       // a byte appended
      "sealed:v1:",                              // empty
      "sealed:v1:@@@@",                          // not Base64
      sealed + "=",                              // not strict Base64
      "sealed:v2:" + sealed.substr(10),          // a version this build does not know
      kJar,                                      // plain text handed to open
  };
  for (const auto& value : cases) {
    auto opened = vault.open(value, "live-2200");
    ASSERT_FALSE(opened.ok()) << value;
    EXPECT_EQ(opened.error(), kMalformed) << value;
  }
  // The untouched value still opens.
  EXPECT_TRUE(vault.open(sealed, "live-2200").ok());
}

TEST_F(VaultTest, ValueMovedToAnotherAccountDoesNotOpen) {
  std::string sealed = *vault.seal(kJar, "live-2200");
  for (const char* other : {"live-3300", "live-220", "live-22000", "", "demo-2200"}) {
    auto opened = vault.open(sealed, other);
    ASSERT_FALSE(opened.ok()) << other;
    EXPECT_EQ(opened.error(), kMalformed);
  }
}

TEST_F(VaultTest, UnavailableKeyringIsAnErrorAndNeverMakesANewKey) {
  std::string sealed = *vault.seal(kJar, "live-2200");
  const std::string key = *keyring->peek("credentials-key");

  for (auto mode : {MemorySecretStore::Mode::locked, MemorySecretStore::Mode::unreachable}) {
    store::KeyringVault cold{keyring};
    keyring->set_mode(mode);
    const std::string expected(mode == MemorySecretStore::Mode::locked ? platform::kKeyringLocked
                                                                       : platform::kKeyringUnavailable);
    // Reading is the keyring's error, not "malformed": the jar is fine, only the key is out of
    // reach for now.
    auto opened = cold.open(sealed, "live-2200");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), expected);
    auto resealed = cold.seal(kJar, "live-2200");
    ASSERT_FALSE(resealed.ok());
    EXPECT_EQ(resealed.error(), expected);
    EXPECT_FALSE(cold.has_key());

    keyring->set_mode(MemorySecretStore::Mode::available);
    EXPECT_EQ(*keyring->peek("credentials-key"), key);
    auto later = cold.open(sealed, "live-2200");
    ASSERT_TRUE(later.ok()) << later.error();
  }
}

TEST_F(VaultTest, NoKeyAtAllMeansTheValueCannotOpenAndReadingMakesNone) {
  std::string sealed = *vault.seal(kJar, "live-2200");
  keyring->erase("credentials-key");
  store::KeyringVault cold{keyring};
  auto opened = cold.open(sealed, "live-2200");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), kMalformed);
  EXPECT_FALSE(keyring->peek("credentials-key"));
  // The next write makes a new key, under which new values open.
  auto fresh = cold.seal(kJar, "live-2200");
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(cold.open(*fresh, "live-2200").ok());
  EXPECT_FALSE(cold.open(sealed, "live-2200").ok());
}

TEST_F(VaultTest, KeyWrittenByAnotherProcessMeanwhileIsUsedNotReplaced) {
  store::KeyringVault first{keyring};
  ASSERT_TRUE(first.load_key(false).ok());  // finds none
  std::string other_sealed = *vault.seal(kJar, "live-2200");  // another holder makes the key
  const std::string key = *keyring->peek("credentials-key");
  auto sealed = first.seal(kJar, "live-2200");
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(*keyring->peek("credentials-key"), key);
  EXPECT_TRUE(first.open(other_sealed, "live-2200").ok());
}

TEST_F(VaultTest, DamagedKeyItemIsAnErrorAndStaysAsItIs) {
  for (std::string damaged : {std::string("not base64"), base::base64_encode(std::string(16, 'k'))}) {
    keyring->put("credentials-key", damaged);
    store::KeyringVault cold{keyring};
    auto sealed = cold.seal(kJar, "live-2200");
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error(), store::kVaultKeyDamaged);
    EXPECT_EQ(*keyring->peek("credentials-key"), damaged);
  }
}

TEST_F(VaultTest, LoadedKeyServesWithoutFurtherKeyringCalls) {
  ASSERT_TRUE(vault.load_key(true).ok());
  EXPECT_TRUE(vault.has_key());
  keyring->clear_calls();
  // Sealing and opening run under the database lock: they must not wait on the keyring.
  keyring->set_mode(MemorySecretStore::Mode::unreachable);
  auto sealed = vault.seal(kJar, "live-2200");
  ASSERT_TRUE(sealed.ok());
  EXPECT_TRUE(vault.open(*sealed, "live-2200").ok());
  EXPECT_TRUE(keyring->calls().empty());
}

TEST_F(VaultTest, EmptyAndLargeJarsRoundTrip) {
  for (std::string plain : {std::string(), std::string("{}"), std::string(64 * 1024, 'z')}) {
    auto sealed = vault.seal(plain, "live-1");
    ASSERT_TRUE(sealed.ok());
    auto opened = vault.open(*sealed, "live-1");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, plain);
  }
}

}  // namespace
