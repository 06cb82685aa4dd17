/*
 * Builds the application around the shell, runtime and keyring, then registers the router's own
 * action arms.
 */
#include "app/application.hpp"

#include "app/arms.hpp"

namespace app {

Application::Application(platform::Shell& shell_, base::Runtime& runtime_,
                         std::shared_ptr<platform::SecretStore> keyring_)
    : shell(shell_), runtime(runtime_), keyring(std::move(keyring_)) {
  register_arms(*this);
}

}  // namespace app
