#pragma once
// What the end-to-end test's program adds to the application's own start-up (src/main.cpp built
// with STALLHAND_TEST_PROGRAM): its web context accepts a WebDriver session, whose browsing
// context is the main window, and every window is made controlled by automation; its web views
// send every request to the test's proxy, and the sign-in window accepts the test's certificate
// only; a document-start script records policy violations of every page a window loads in
// `window.__e2eViolations`; the maker's backend and the sign-in flow's hosts come from the
// command line:
//   --maker-base-url=URL --tenant-host=HOST --wechat-mp-host=HOST --wechat-open-host=HOST
//   --proxy=URL --trusted-certificate=PEM-FILE
#include "app/application.hpp"
#include "shell/gtk.shell.hpp"

namespace test_program {

// Takes the options above out of argv (the rest is left for GTK and the application).
void take_arguments(int& argc, char** argv);
void configure(shell::ShellSettings& settings);
void configure(app::Application& application);

}  // namespace test_program
