/*
 * Tests for app::invoke_handler, the bridge's entry point. Harness builds an Application over a
 * fake shell and a runtime, then registers the windows and service states. Its invoke sends one
 * message from the "main" window at the app URL. It waits up to five seconds for the callback to
 * fulfil a promise. The tests check that only the exact command "request" is taken, how argument
 * decoding errors are reported, and that a missing service state is refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/request.hpp"
#include "fakes/shell.hpp"

using namespace std::chrono_literals;

namespace {

struct Harness {
  fakes::Shell shell;
  base::Runtime runtime{2, 1};
  app::Application application{shell, runtime, nullptr};

  // Both states are set because the handler answers "not ready" without them;
  // RefusesBeforeTheStatesAreRegistered resets one to see that answer.
  Harness() {
    application.states.windows = std::make_shared<windows::Windows>();
    application.states.service = std::make_shared<service::State>();
  }

  // Sends one invocation; answers whether it was taken and, when it was, its answer.
  std::pair<bool, std::optional<base::Result<base::json>>> invoke(std::string command,
                                                                   base::json args) {
    // The promise is shared with the callback, which may run on a runtime thread after
    // invoke_handler returns; the future is taken first so no answer is missed.
    auto answer = std::make_shared<std::promise<base::Result<base::json>>>();
    auto future = answer->get_future();
    const auto caller_thread = std::this_thread::get_id();
    auto answered_on = std::make_shared<std::thread::id>();
    bool taken = app::invoke_handler(
        application, {"main", "app://localhost/index.html", std::move(command), std::move(args)},
        [answer, answered_on](base::Result<base::json> r) {
          *answered_on = std::this_thread::get_id();
          answer->set_value(std::move(r));
        });
    // An untaken command never calls back, so there is no future to wait on.
    if (!taken) return {false, std::nullopt};
    // If this times out, future.get() below blocks until an answer arrives.
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready);
    // The request ran as a task on the runtime, not on the thread of the bridge.
    EXPECT_NE(*answered_on, caller_thread);
    return {true, future.get()};
  }
};

}  // namespace

TEST(InvokeHandler, TakesOnlyTheRequestCommand) {
  Harness h;
  // A different case, a trailing space or an empty name are all refused, so matching is exact.
  for (const char* command : {"plugin:window|close", "Request", "request ", ""}) {
    EXPECT_FALSE(h.invoke(command, {{"action", "snapshot"}, {"payload", base::json::object()}}).first)
        << command;
  }
}

TEST(InvokeHandler, DecodesTheArgumentsAndAnswersThroughTheEntryPoint) {
  Harness h;
  struct Case {
    base::json args;
    const char* error;
  } cases[] = {
      // Decoded and routed: no product session here, and no product sign-in module to ask.
      {{{"action", "snapshot"}, {"payload", base::json::object()}}, "AUTH_REQUIRED: 请先登录栗舍账号"},
      {{{"action", "app_auth_status"}, {"payload", nullptr}}, "未知本地操作"},
      {{{"action", ""}, {"payload", base::json::array()}}, "AUTH_REQUIRED: 请先登录栗舍账号"},
      // The bridge's own decoding errors name the argument.
      {{{"action", 5}, {"payload", base::json::object()}}, "命令 request 的参数 action 无效"},
      {{{"payload", base::json::object()}}, "命令 request 的参数 action 无效"},
      {{{"action", "snapshot"}}, "命令 request 缺少参数 payload"},
      {base::json::array({"snapshot", {}}), "命令 request 的参数 action 无效"},
      {nullptr, "命令 request 的参数 action 无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    auto [taken, answer] = h.invoke("request", c.args);
    ASSERT_TRUE(taken);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error(), c.error);
  }
}

TEST(InvokeHandler, RefusesBeforeTheStatesAreRegistered) {
  Harness h;
  // The service pointer is now null, yet the command is still taken and answered with an error.
  h.application.states.service.reset();
  auto [taken, answer] = h.invoke("request", {{"action", "snapshot"}, {"payload", {}}});
  ASSERT_TRUE(taken);
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), "应用尚未就绪");
}
