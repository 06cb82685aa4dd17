// Stored credential rows and record bodies. A row opens to a jar only when it is a plain JSON
// object of texts or a value this vault sealed for this very account; anything else, a tampered
// or moved sealed value included, reads as malformed and never as another jar. A jar that was
// saved reads back the same. A stored record body reads back only as the JSON it holds.
#include <map>
#include <memory>

#include "base/json.hpp"
#include "fuzz.hpp"
#include "platform/secret_store.hpp"
#include "store/database.hpp"
#include "store/keyring_vault.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace {

class Keyring : public platform::SecretStore {
 public:
  base::Result<std::optional<std::string>> read(std::string_view item) override {
    auto it = items_.find(std::string(item));
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  base::Status write(std::string_view item, std::string_view secret) override {
    items_[std::string(item)] = std::string(secret);
    return base::ok();
  }
  base::Status remove(std::string_view item) override {
    items_.erase(std::string(item));
    return base::ok();
  }

 private:
  std::map<std::string, std::string> items_;
};

struct Store {
  std::unique_ptr<store::Connection> conn;
  std::string sealed;  // a known jar sealed for kAccount
  std::shared_ptr<store::KeyringVault> vault;
};

constexpr const char* kAccount = "live-7";
constexpr const char* kOther = "live-8";
const store::Cookies kKnownJar{{"_m_h5_tk", "tk_1"}, {"cookie2", "c2"}, {"unb", "7"}};

Store& the_store() {
  static Store s = [] {
    Store out;
    out.conn = store::open_database(":memory:").value();
    out.vault = std::make_shared<store::KeyringVault>(std::make_shared<Keyring>());
    if (!store::save_credentials(*out.conn, out.vault.get(), kAccount, kKnownJar).ok()) std::abort();
    out.sealed = std::string(store::read_credential_rows(*out.conn).value().at(0).stored);
    return out;
  }();
  return s;
}

// A plain row read by the rules of the table: a JSON object whose every value is a text.
std::optional<store::Cookies> plain_jar(std::string_view text) {
  // The library would stop at a NUL byte; no JSON text holds one.
  if (text.find('\0') != std::string_view::npos || !base::json::accept(text.begin(), text.end()))
    return std::nullopt;
  const base::json value = base::json::parse(text.begin(), text.end());
  if (!value.is_object()) return std::nullopt;
  store::Cookies jar;
  for (const auto& [name, v] : value.items()) {
    if (!v.is_string()) return std::nullopt;
    jar.emplace(name, v.get<std::string>());
  }
  return jar;
}

bool malformed(const base::Result<std::optional<store::Cookies>>& r) {
  return !r.ok() && r.error() == store::kCredentialsMalformed;
}

}  // namespace

FUZZ_TARGET(credential_rows) {
  Store& s = the_store();
  store::Connection& conn = *s.conn;

  // The input as a stored row.
  FUZZ_CHECK(store::write_credential_row(conn, kAccount, input).ok());
  auto loaded = store::load_credentials(conn, s.vault.get(), kAccount);
  if (input.starts_with("sealed:")) {
    // Only what this vault sealed opens, and the input cannot be that.
    FUZZ_CHECK(malformed(loaded) || (input == s.sealed && loaded.ok() && **loaded == kKnownJar));
  } else if (auto jar = plain_jar(input)) {
    FUZZ_CHECK(loaded.ok() && loaded->has_value() && **loaded == *jar);
    // Saved, it is sealed, reads back the same, and does not open under another account.
    FUZZ_CHECK(store::save_credentials(conn, s.vault.get(), kAccount, *jar).ok());
    auto rows = store::read_credential_rows(conn);
    FUZZ_CHECK(rows.ok() && rows->size() == 1 && rows->at(0).stored.starts_with("sealed:v1:"));
    auto again = store::load_credentials(conn, s.vault.get(), kAccount);
    FUZZ_CHECK(again.ok() && again->has_value() && **again == *jar);
    FUZZ_CHECK(store::write_credential_row(conn, kOther, rows->at(0).stored).ok());
    FUZZ_CHECK(malformed(store::load_credentials(conn, s.vault.get(), kOther)));
    FUZZ_CHECK(store::delete_credentials(conn, kOther).ok());
  } else {
    FUZZ_CHECK(malformed(loaded));
  }

  // The input as edits of a sealed row: byte pairs (position, value) applied in turn.
  std::string tampered = s.sealed;
  for (std::size_t i = 0; i + 1 < input.size(); i += 2)
    tampered[static_cast<unsigned char>(input[i]) % tampered.size()] = input[i + 1];
  FUZZ_CHECK(store::write_credential_row(conn, kAccount, tampered).ok());
  auto opened = store::load_credentials(conn, s.vault.get(), kAccount);
  if (tampered == s.sealed) {
    FUZZ_CHECK(opened.ok() && opened->has_value() && **opened == kKnownJar);
  } else {
    FUZZ_CHECK(malformed(opened));
  }

  // The input as a stored record body.
  FUZZ_CHECK(store::put_record_text(conn, "orders", kAccount, "o1", input).ok());
  auto record = store::get_record(conn, "orders", kAccount, "o1");
  if (record.ok()) {
    FUZZ_CHECK(base::json::accept(input.begin(), input.end()));
    auto text = base::dump(*record);
    FUZZ_CHECK(text.ok());
    auto back = base::parse(*text);
    FUZZ_CHECK(back.ok() && *back == *record);
  }
}
