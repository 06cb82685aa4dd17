// The window application: the shell from the built-in configuration, exactly two hooks of our
// own (the setup hook and the invoke handler), the main window, then the event loop.
#include <atomic>
#include <iostream>
#include <thread>

#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/libsecret_store.hpp"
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
  app::Application application{window_shell, runtime, std::make_shared<LibsecretStore>(), {}};
  application.handlers.capturer = make_screen_capturer();
  window_shell.set_invoke_handler([&application](platform::Invocation invocation, platform::Reply reply) {
    return app::invoke_handler(application, std::move(invocation), std::move(reply));
  });

  // The main window exists (its page loading) before the setup hook runs. The hook runs beside
  // the event loop, so the page goes on loading; requests wait until it has finished.
  if (auto built = window_shell.build_window(app::main_window_spec()); !built.ok()) {
    std::cerr << "无法启动栗舍：" << built.error() << "\n";
    return 1;
  }
  std::atomic<int> status = 0;
  std::thread setup = app::start_setup(application, [&](const base::Error& error) {
    std::cerr << "栗舍启动失败：" << error.text << "\n";
    status = 1;
    window_shell.quit();
  });
  window_shell.run();
  setup.join();
  // Request tasks still in flight refer to `application`, which goes before the runtime would
  // join them: let them finish (window calls now fail at once) while it is still there.
  runtime.stop();
  return status;
}

}  // namespace shell
