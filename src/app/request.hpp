#pragma once
// The one IPC command, `request`, as the core receives it from the page bridge.
#include <string>
#include <string_view>

#include "app/startup.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/shell.hpp"

namespace app {

// Who called: the window's label and the URL of its page when the message arrived.
struct Caller {
  std::string label;
  std::string url;
};

// The handler of `request`: answers a JSON value or an error text. Runs on a worker thread and
// may block on network I/O.
base::Result<base::json> request(Application& app, const Caller& caller, std::string_view action,
                                 const base::json& payload);

// The invoke handler registered on the shell. Takes exactly the command "request": decodes its
// arguments `action` (text) and `payload` (any JSON), runs `request` as a task on the shared
// runtime and answers through `reply`. Any other command is left to the shell.
bool invoke_handler(Application& app, platform::Invocation invocation, platform::Reply reply);

}  // namespace app
