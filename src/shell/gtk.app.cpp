// The window application: the shell from the built-in configuration, exactly two hooks of our
// own (the setup hook and the invoke handler), the main window, then the event loop.
#include <iostream>

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/libsecret.store.hpp"
#include "shell/portal.screenshot.hpp"

namespace shell {

int run_application(int argc, char** argv) {
  auto shell = GtkShell::create(ShellSettings{}, &argc, &argv);
  if (!shell.ok()) {
    std::cerr << "无法启动栗舍：" << shell.error() << "\n";
    return 1;
  }
  GtkShell& window_shell = **shell;
  // Declared after the shell, so its workers are joined before the shell goes away.
  base::Runtime runtime;
  app::Application application(window_shell, runtime, std::make_shared<LibsecretStore>());
  application.services.capturer = make_screen_capturer();
  window_shell.set_invoke_handler([&application](platform::Invocation invocation, platform::Reply reply) {
    return app::invoke_handler(application, std::move(invocation), std::move(reply));
  });

  // The main window exists (its page loading) before the setup hook runs; the hook finishes on
  // this thread before the loop handles any request.
  if (auto built = window_shell.build_window(app::main_window_spec()); !built.ok()) {
    std::cerr << "无法启动栗舍：" << built.error() << "\n";
    return 1;
  }
  if (auto ready = app::setup(application); !ready.ok()) {
    std::cerr << "栗舍启动失败：" << ready.error() << "\n";
    return 1;
  }
  window_shell.run();
  // Request tasks still in flight refer to `application`, which goes before the runtime would
  // join them: let them finish (window calls now fail at once) while it is still there.
  runtime.stop();
  return 0;
}

}  // namespace shell
