#pragma once
// The system opener over GIO: the desktop's default handler for the URL's scheme (the user's
// browser for https), as the desktop's own "open" does.
#include <functional>
#include <string_view>

#include "platform/opener.hpp"

namespace shell {

class GioOpener final : public platform::Opener {
 public:
  // Runs a function on the shell's main thread and waits for it; false when it could not run
  // there (the shell has stopped). platform::Shell::run_on_main fits.
  using MainRunner = std::function<bool(std::function<void()>)>;

  // Without a runner the launch happens on the calling thread (tools and tests without a window).
  explicit GioOpener(MainRunner run_on_main = {}) : run_on_main_(std::move(run_on_main)) {}

  // Refuses anything but an https URL without user information. The launch is made on the main
  // thread, where GIO's launch context and any D-Bus activation of the handler expect to run,
  // while the calling request task waits.
  base::Status open(std::string_view url) override;

 private:
  MainRunner run_on_main_;
};

}  // namespace shell
