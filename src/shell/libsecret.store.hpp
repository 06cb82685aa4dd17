#pragma once
// The keyring of the desktop session (Secret Service over D-Bus, through libsecret). Items carry
// the attributes {service: the application identifier, account: item name}. Calls block, and may show the
// desktop's unlock prompt, so callers run them on the blocking pool and never under the database
// lock.
#include <mutex>

#include "platform/secret_store.hpp"

namespace shell {

class LibsecretStore : public platform::SecretStore {
 public:
  base::Result<std::optional<std::string>> read(std::string_view item) override;
  base::Status write(std::string_view item, std::string_view secret) override;
  base::Status remove(std::string_view item) override;

 private:
  // libsecret's shared service proxy is not meant for concurrent searches and stores from several
  // threads; one call at a time is plenty for a handful of small items.
  std::mutex mu_;
};

}  // namespace shell
