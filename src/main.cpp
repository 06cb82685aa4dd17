// Process entry point: a one-shot job of the command line, or the window application, composed
// here from the window shell and the app: exactly two hooks of our own (the setup hook and the
// invoke handler), the main window, then the event loop.
#include <atomic>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "app/assets.hpp"
#include "app/config.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/memory.hpp"
#include "shell/gio.opener.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/libsecret.store.hpp"
#include "shell/portal.screenshot.hpp"

// The end-to-end test builds this file a second time with its own hooks (WebDriver automation,
// the fake backend's addresses); the program itself is built without them.
#ifdef STALLHAND_TEST_PROGRAM
#include "test_program_hooks.hpp"
#endif

namespace {

int run_application(int argc, char** argv) {
  shell::ShellSettings settings;
  settings.app_scheme = assets::scheme_handler();
#ifdef STALLHAND_TEST_PROGRAM
  test_program::configure(settings);
#endif
  auto keyring = std::make_shared<shell::LibsecretStore>();
  // The database opened and the demo workspace seeded while GTK and the web context start: on a
  // first start that is most of the setup hook, and the page's first request waits for the hook.
  app::EarlyStore early_store(shell::GtkShell::data_dir_of(settings.identifier), keyring);
  auto created = shell::GtkShell::create(std::move(settings), &argc, &argv);
  if (!created.ok()) {
    std::cerr << "无法启动栗舍：" << created.error() << "\n";
    return 1;
  }
  shell::GtkShell& window_shell = **created;
  // Declared after the shell, so its workers are joined before the shell goes away.
  base::Runtime runtime;
  app::Application application(window_shell, runtime, keyring);
#ifdef STALLHAND_TEST_PROGRAM
  test_program::configure(application);
#endif
  application.services.capturer = shell::make_screen_capturer();
  application.opener = std::make_shared<shell::GioOpener>(
      [&window_shell](std::function<void()> fn) { return window_shell.run_on_main(std::move(fn)); });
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
  std::thread setup = app::start_setup(
      application,
      [&](const base::Error& error) {
        std::cerr << "栗舍启动失败：" << error.text << "\n";
        status = 1;
        window_shell.quit();
      },
      &early_store);
  window_shell.run();
  setup.join();
  // Request tasks still in flight refer to `application`, which goes before the runtime would
  // join them: let them finish (window calls now fail at once) while it is still there.
  runtime.stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  base::share_allocator();
#ifdef STALLHAND_TEST_PROGRAM
  test_program::take_arguments(argc, argv);
#endif
  std::vector<std::string> args(argv, argv + argc);
  if (auto status = app::run_command_line(args, std::cout, std::cerr,
                                          {.keyring = std::make_shared<shell::LibsecretStore>()})) {
    return *status;
  }
  return run_application(argc, argv);
}
