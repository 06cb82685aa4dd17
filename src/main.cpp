// Process entry point: a one-shot job of the command line, or the window application.
#include <iostream>
#include <string>
#include <vector>

#include "app/startup.hpp"
#include "shell/gtk.shell.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (auto status = app::run_command_line(args, std::cout, std::cerr)) return *status;
  return shell::run_application(argc, argv);
}
