#include "app/application.hpp"

#include "app/arms.hpp"
#include "app/pending_rows.hpp"

namespace app {

Application::Application(platform::Shell& shell_, base::Runtime& runtime_,
                         std::shared_ptr<platform::SecretStore> keyring_)
    : shell(shell_), runtime(runtime_), keyring(std::move(keyring_)) {
  register_arms(*this);
  actions.add(pending::kUpdatesRows);
  actions.add(pending::kMarketingRows);
}

}  // namespace app
