// The real GTK shell under Xvfb: the main window, the page bridge both ways, which windows hold
// it, the navigation and new-window refusals, the close-request hook and private cookie stores.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "gui_support.hpp"

#include <gtk/gtk.h>

#include "app/assets.hpp"
#include "app/chat_windows.hpp"
#include "app/config.hpp"
#include "app/policies.hpp"
#include "app/request.hpp"
#include "app/startup.hpp"
#include "base/codec.hpp"
#include "base/json_written.hpp"
#include "base/text.hpp"
#include "fakes/secret_store.hpp"
#include "market/login/login.hpp"
#include "shell/egl.probe.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/webkit.hooks.hpp"

using namespace std::chrono_literals;
using base::json;
namespace fs = std::filesystem;

namespace {

shell::GtkShell* g_shell = nullptr;
fs::path g_root;  // the test's XDG data and cache homes
mode_t g_mask_before_shell = 0;
std::function<WebKitWebView*(const std::string&)> g_view_of;  // a window's web view, by label
constexpr const char* kNowhere = "http://127.0.0.1:9";    // a loopback port where nothing listens
std::string g_private_proxy = kNowhere;                    // where private windows' requests go

mode_t process_mask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The test's hook into every web view: while a page's `window.answerGate` is set, a fetch of a
// large answer from the IPC scheme calls `window.answerFetched` and waits for the gate (the bridge takes the page's
// fetch at document start, after this). Every request of a private window (the marketplace's and
// the sign-in windows, which show outside pages) goes to a loopback port where nothing listens, or
// to a test's loopback proxy (gui_test::PrivateWindowsProxy), so those windows reach nothing
// beyond the machine whatever address they are given.
class GatedAnswers final : public shell::WebViewHooks {
 public:
  void context_made(WebKitWebContext*, std::function<WebKitWebView*(const std::string&)> view_of) override {
    g_view_of = std::move(view_of);
  }
  bool controlled_by_automation() const override { return false; }
  void view_made(WebKitWebView* view, WebKitUserContentManager* content) override {
    if (webkit_web_view_is_ephemeral(view)) {
      WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(g_private_proxy.c_str(), nullptr);
      webkit_website_data_manager_set_network_proxy_settings(webkit_web_view_get_website_data_manager(view),
                                                             WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
      webkit_network_proxy_settings_free(proxy);
    }
    WebKitUserScript* script = webkit_user_script_new(
        "(() => { const real = window.fetch.bind(window);"
        "  window.fetch = (input, init) => {"
        "    const url = String(input);"
        "    if (!window.answerGate || !url.startsWith('ipc:') || /[/](channel|call)$/.test(url)) return real(input, init);"
        "    if (window.answerFetched) window.answerFetched();"
        "    return window.answerGate.then(() => real(input, init)); }; })();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
};

// Lets the loop run for a while (for things that must NOT happen).
void settle(std::chrono::milliseconds how_long) {
  g_shell->run_until([] { return false; }, how_long);
}

using gui_test::eval;
using gui_test::from_worker;

// A script's own channel, beside the bridge's (it takes the window's channel from the bridge):
// `const ch = await rawChannel()` gives `ch.post(message)` (with the channel's token; the
// response's status) and `ch.next()`, the next line that came down it.
constexpr const char* kRawChannel = R"JS(
  const rawChannel = async () => {
    const response = await fetch('ipc://localhost/channel', { cache: 'no-store' });
    const reader = response.body.getReader();
    const decoder = new TextDecoder();
    let text = '';
    const next = async () => {
      for (;;) {
        const end = text.indexOf('\n');
        if (end >= 0) {
          const line = JSON.parse(text.slice(0, end));
          text = text.slice(end + 1);
          return line;
        }
        const { value, done } = await reader.read();
        if (done) return null;
        text += decoder.decode(value, { stream: true });
      }
    };
    const [, token] = await next();
    const post = async (message) => (await fetch('ipc://localhost/call', {
      method: 'POST', body: JSON.stringify({ ...message, token }) })).status;
    return { post, next, token };
  };
)JS";

// Waits until the window shows `url` fully loaded.
bool wait_loaded(const std::string& label, const std::string& url) {
  return g_shell->run_until(
      [&] {
        auto r = shell::call_function(*g_shell, label, "return document.readyState + ' ' + location.href;");
        return r.ok() && *r == "complete " + url;
      },
      gui_test::kPageLoad);
}


platform::WindowSpec app_window(const std::string& label) {
  platform::WindowSpec window_spec;
  window_spec.label = label;
  window_spec.url = "app://localhost/index.html";
  window_spec.title = label;
  window_spec.bridge = label == "main" || label.starts_with("chat-");
  window_spec.navigation_filter = windows::chat_window_navigation_filter;
  window_spec.new_window_handler = windows::deny_new_window;
  return window_spec;
}

// A private window on a blank page, as an official window before its cookies are set.
platform::WindowSpec private_blank(const std::string& label) {
  platform::WindowSpec window_spec = app_window(label);
  window_spec.url = "about:blank";
  window_spec.private_data = true;
  window_spec.navigation_filter = app::official_window_navigation_filter;
  return window_spec;
}

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(std::string_view s) {
    std::lock_guard l(mutex);
    seen.emplace_back(s);
  }
  std::vector<std::string> get() {
    std::lock_guard l(mutex);
    return seen;
  }
};

class Gui : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& label : g_shell->labels()) (void)g_shell->destroy(label);
    g_shell->set_invoke_handler(nullptr);
  }
};

}  // namespace

TEST_F(Gui, MainWindowOpensAtItsSizeShowingTheShellPage) {
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  EXPECT_EQ(g_shell->inner_size("main"), std::make_pair(1380, 900));
  EXPECT_EQ(g_shell->title("main"), "栗舍");
  EXPECT_EQ(eval("main", "return [document.title, document.documentElement.lang, "
                         "document.querySelector('#toast').getAttribute('role')];"),
            json({"栗舍", "zh-CN", "status"}));
  // The main module runs under the policy: with no core behind the bridge, its first request
  // fails and it shows its failure panel.
  EXPECT_TRUE(g_shell->run_until(
      [] {
        auto r = shell::call_function(*g_shell,
            "main", "const h = document.querySelector('#app .fatal h1'); return h ? h.textContent : '';");
        return r.ok() && *r == "暂时无法打开工作台";
      },
      gui_test::kPageLoad));
  // The bridge is there, naming its window.
  EXPECT_EQ(eval("main", "return typeof __STALLHAND__.invoke + ' ' + __STALLHAND__.window.label;"),
            "function main");
  // The content-security policy of the response is in force: no eval, no style attributes.
  EXPECT_EQ(eval("main", "try { eval('1'); return 'ran'; } catch (e) { return e.name; }"), "EvalError");
  EXPECT_NE(eval("main", "document.body.setAttribute('style', 'color: rgb(1, 2, 3)');"
                         "return getComputedStyle(document.body).color;"),
            "rgb(1, 2, 3)");
  // Never smaller than its minimum.
  g_shell->resize("main", 500, 400);
  settle(300ms);
  auto [w, h] = g_shell->inner_size("main");
  EXPECT_GE(w, 1050);
  EXPECT_GE(h, 700);
}

// Whatever the screen (the test runs on several virtual screens): each window that would not fit
// opens at its size, or at the monitor's work area where that is smaller, never below its
// minimum. Only their sizes count here: the windows show blank pages.
TEST_F(Gui, WindowsOpenNoLargerThanTheScreen) {
  GdkRectangle area{};
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_NE(display, nullptr);
  gdk_monitor_get_workarea(gdk_display_get_monitor(display, 0), &area);
  auto blank = [](platform::WindowSpec window_spec) {
    window_spec.url = "about:blank";
    window_spec.bridge = false;
    window_spec.navigation_filter = [](std::string_view url) { return url == "about:blank"; };
    return window_spec;
  };
  const std::vector<platform::WindowSpec> cases = {
      blank(app::main_window_spec()),
      blank(login::login_window_spec({}, windows::deny_new_window, nullptr)),
      blank(windows::chat_window_spec("chat-conversation", "买家 · 店", false)),
      blank(windows::chat_window_spec("chat-shop", "店 · 独立工作台", true)),
  };
  for (const platform::WindowSpec& window_spec : cases) {
    SCOPED_TRACE(window_spec.label);
    const auto expected = std::make_pair(std::max(std::min(window_spec.width, area.width), window_spec.min_width),
                                         std::max(std::min(window_spec.height, area.height), window_spec.min_height));
    ASSERT_TRUE(g_shell->build_window(window_spec).ok());
    EXPECT_TRUE(g_shell->run_until([&] { return g_shell->inner_size(window_spec.label) == expected; }, gui_test::kStep))
        << g_shell->inner_size(window_spec.label).first << " x " << g_shell->inner_size(window_spec.label).second
        << ", work area " << area.width << " x " << area.height;
    settle(200ms);  // and it stays so once placed
    EXPECT_EQ(g_shell->inner_size(window_spec.label), expected);
    ASSERT_TRUE(g_shell->destroy(window_spec.label).ok());
  }
}

// The web views speak Chinese whatever the desktop's locale (the test runs under an English one):
// the page's language, the default locale of dates and numbers.
TEST_F(Gui, WebViewsSpeakChineseWhateverTheDesktopLocale) {
  ASSERT_TRUE(g_shell->build_window(app_window("chat-lang")).ok());
  ASSERT_TRUE(wait_loaded("chat-lang", "app://localhost/index.html"));
  EXPECT_EQ(eval("chat-lang",
                 "return [navigator.language, navigator.languages[0],"
                 " new Intl.DateTimeFormat().resolvedOptions().locale,"
                 " new Date(2026, 0, 2).toLocaleDateString()];"),
            json({"zh-CN", "zh-CN", "zh-CN", "2026/1/2"}));
}

TEST_F(Gui, APageCallsRequestAndGetsAnAnswerAndAnError) {
  base::Runtime runtime(2, 1);
  app::Application application{*g_shell, runtime, std::make_shared<fakes::MemorySecretStore>()};
  gui_test::StopBesideLoop stop(runtime);
  ASSERT_TRUE(app::setup(application).ok());
  std::vector<platform::Invocation> seen;
  g_shell->set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    const json* asked = inv.args.is_object() ? base::member(inv.args, "action") : nullptr;
    // The interface's own start-up requests aside, only this test's calls are counted.
    const bool start_up = asked && (*asked == "window_context" || *asked == "app_auth_status" ||
                                    *asked == "login_status" || *asked == "app_update_check" ||
                                    *asked == "marketing_banner" || *asked == "app_event");
    if (!start_up) seen.push_back(inv);
    const json* action = inv.args.is_object() ? base::member(inv.args, "action") : nullptr;
    if (inv.command == "request" && action && *action == "echo") {
      // Answered from a worker, as real requests are.
      runtime.spawn([reply, payload = inv.args["payload"]] { reply(json{{"echo", payload}}); });
      return true;
    }
    return app::invoke_handler(application, std::move(inv), std::move(reply));
  });
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));

  json out = eval("main", kRawChannel + std::string(R"JS(
    const api = window.__STALLHAND__;
    const answer = await api.invoke('request', { action: 'echo', payload: { text: '栗舍', n: 3 } });
    let error, unknown, spoof;
    try { await api.invoke('request', { action: 'snapshot', payload: {} }); } catch (e) { error = e; }
    try { await api.invoke('plugin:window|close', {}); } catch (e) { unknown = e; }
    // A page cannot name another caller: the label and URL are the shell's.
    const channel = await rawChannel();
    await channel.post({ kind: 'invoke', id: 7, command: 'request', label: 'chat-x', url: 'app://localhost/x',
                         args: { action: 'echo', payload: null } });
    spoof = await channel.next();
    // Without the channel's token nothing is taken.
    const forged = (await fetch('ipc://localhost/call', { method: 'POST', body: JSON.stringify({
      kind: 'invoke', id: 8, command: 'request', token: 'f'.repeat(32), args: { action: 'echo', payload: 1 } }) })).status;
    return { answer, error, unknown, spoof, forged };
  )JS"));
  EXPECT_EQ(out["answer"], json({{"echo", {{"text", "栗舍"}, {"n", 3}}}}));
  EXPECT_EQ(out["error"], "AUTH_REQUIRED: 请先登录栗舍账号");  // routed: nobody is signed in
  EXPECT_EQ(out["unknown"], "未知命令：plugin:window|close");
  EXPECT_EQ(out["spoof"], json::array({"r", 7, {{"echo", nullptr}}}));
  EXPECT_EQ(out["forged"], 409);
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& inv : seen) {
    EXPECT_EQ(inv.label, "main");
    EXPECT_EQ(inv.url, "app://localhost/index.html");
  }
}

// Replies are written and copied on the worker that answers, and only handed over on the main
// thread: each reaches the window that asked, in the order the worker answered, between the
// events that worker sent before and after it; a reply written as text arrives byte for byte.
TEST_F(Gui, RepliesFromAWorkerReachTheirWindowInOrderWithEvents) {
  base::Runtime runtime(1, 1);  // one worker: it answers in the order the requests came
  gui_test::StopBesideLoop stop(runtime);
  const std::string big(3'000'000, 'x');
  g_shell->set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    if (inv.command != "order") return false;
    runtime.spawn([&, inv, reply] {
      const int n = inv.args.value("n", 0);
      const std::string& label = inv.label;
      (void)g_shell->emit_to(label, "order-test", base::ordered_json{{"before", n}});
      if (n == 1) {
        const std::string text = R"({"big":")" + big + R"(","n":1,"t":"栗\"\n"})";
        reply(base::written_json(std::vector<std::uint8_t>(text.begin(), text.end())));
      } else {
        reply(json{{"n", n}, {"window", label}});
      }
      (void)g_shell->emit_to(label, "order-test", base::ordered_json{{"after", n}});
    });
    return true;
  });
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(g_shell->build_window(app_window("chat-order")).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  ASSERT_TRUE(wait_loaded("chat-order", "app://localhost/index.html"));
  const std::string script = R"JS(
    const api = window.__STALLHAND__;
    const log = [];
    await api.listen('order-test', (e) => log.push(JSON.stringify(e.payload)));
    const asked = [1, 2, 3].map((n) => api.invoke('order', { n }).then((a) =>
      log.push('reply ' + a.n + (a.big ? ' ' + a.big.length + ' ' + a.t : ' ' + a.window))));
    await Promise.all(asked);
    // The events after the last reply, on their way.
    for (const end = performance.now() + args.limit; log.length < 9 && performance.now() < end;) {
      await new Promise((r) => setTimeout(r, 10));
    }
    return log;
  )JS";
  // Both windows ask at once; each hears only its own replies and events.
  const json limit = {{"limit", std::chrono::milliseconds(gui_test::kStep).count()}};
  auto main_log = std::async(std::launch::async, [&] { return shell::call_function(*g_shell, "main", script, limit); });
  auto chat_log = std::async(std::launch::async, [&] { return shell::call_function(*g_shell, "chat-order", script, limit); });
  auto m = gui_test::take(main_log, gui_test::kStep);
  auto c = gui_test::take(chat_log, gui_test::kStep);
  auto expected = [&](const std::string& label) {
    return json::array({R"({"before":1})", "reply 1 3000000 栗\"\n", R"({"after":1})", R"({"before":2})",
                        "reply 2 " + label, R"({"after":2})", R"({"before":3})", "reply 3 " + label,
                        R"({"after":3})"});
  };
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(*m, expected("main"));
  EXPECT_EQ(*c, expected("chat-order"));
}

// A large answer travels as a ticket that the asking page's bridge fetches from the IPC scheme:
// once, and only from the window it answers; alike whether it comes as a value or written already
// (as the snapshot comes).
TEST_F(Gui, ALargeAnswerIsFetchedOnceAndOnlyByTheWindowItAnswers) {
  const std::string big(400'000, 'y');
  g_shell->set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    if (inv.command == "big") {
      reply(json{{"big", big}});
    } else if (inv.command == "big-written") {
      const std::string text = base::dump(json{{"big", big}}).value();
      reply(base::written_json(std::vector<std::uint8_t>(text.begin(), text.end())));
    } else {
      return false;
    }
    return true;
  });
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(g_shell->build_window(app_window("chat-ticket")).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  ASSERT_TRUE(wait_loaded("chat-ticket", "app://localhost/index.html"));
  for (const std::string command : {"big", "big-written"}) {
    SCOPED_TRACE(command);
    // What the channel itself hands the bridge.
    const json line = eval("main", kRawChannel + std::string("const ch = await rawChannel();"
                                                             "await ch.post({ kind: 'invoke', id: 1, command: '") +
                                       command + "', args: {} }); return await ch.next();");
    ASSERT_TRUE(line.is_array() && line.size() == 3 && line[0] == "t") << line.dump();
    const json ticket = line[2];
    ASSERT_TRUE(ticket.is_string());
    ASSERT_EQ(ticket.get<std::string>().size(), 32u);
    const std::string fetch =
        "try { const r = await fetch('ipc://localhost/' + args.ticket);"
        "      if (!r.ok) return 'status ' + r.status;"
        "      return (await new Response(r.body.pipeThrough(new DecompressionStream('gzip'))).text()).length;"
        "} catch (e) { return 'refused'; }";
    const json args = {{"ticket", ticket.get<std::string>()}};
    auto in = [&](const std::string& label) { return shell::call_function(*g_shell, label, fetch, args); };
    auto other = in("chat-ticket");
    ASSERT_TRUE(other.ok()) << other.error();
    EXPECT_EQ(*other, "refused");
    auto own = in("main");
    ASSERT_TRUE(own.ok()) << own.error();
    EXPECT_EQ(*own, big.size() + 10);  // {"big":"..."}
    auto again = in("main");
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, "refused");
  }
}

// A page gets the answers to its own requests only. Every request here is held in the core; the
// page then goes (its window closed and opened again under the same label, as a conversation's
// window is, or the page reloaded), and the new page, which numbers its requests from 1 again,
// asks the same. The old page's answers, given first, must reach nobody: the new page's requests
// are settled by their own answers.
TEST_F(Gui, AnAnswerReachesOnlyThePageThatAsked) {
  std::vector<platform::Reply> held;
  g_shell->set_invoke_handler([&](platform::Invocation, platform::Reply reply) {
    held.push_back(std::move(reply));  // the interface's own requests too, which number alike
    return true;
  });
  const std::string label = "chat-again";
  // Until the window shows a page with its bridge that has asked nothing of this test yet.
  auto fresh_page = [&] {
    return g_shell->run_until(
        [&] {
          auto r = shell::call_function(*g_shell,
              label, "return [document.readyState, location.href, typeof __STALLHAND__, 'asked' in window];");
          return r.ok() && *r == json::array({"complete", "app://localhost/index.html", "object", false});
        },
        gui_test::kPageLoad);
  };
  // Three requests, held in the core; what settles each is noted.
  auto ask = [&] {
    eval(label, "window.asked = [];"
                "for (const n of [1, 2, 3]) __STALLHAND__.invoke('hold', { n }).then("
                "  (a) => window.asked.push(n + ' ' + a.page), (e) => window.asked.push(n + ' !' + e));");
    EXPECT_TRUE(g_shell->run_until([&] { return held.size() >= 3; }, gui_test::kStep));
    settle(200ms);  // and whatever else the page asks
  };
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"closed and opened again", [&] {
         ASSERT_TRUE(g_shell->destroy(label).ok());
         ASSERT_TRUE(g_shell->build_window(app_window(label)).ok());
       }},
      {"reloaded", [&] { eval(label, "location.reload();"); }},
  };
  for (const auto& [name, renew] : ways) {
    SCOPED_TRACE(name);
    held.clear();
    ASSERT_TRUE(g_shell->build_window(app_window(label)).ok());
    ASSERT_TRUE(fresh_page());
    ask();
    std::vector<platform::Reply> old_page = std::exchange(held, {});

    renew();
    ASSERT_TRUE(fresh_page());
    ask();
    for (auto& reply : old_page) reply(json{{"page", "old"}});
    for (auto& reply : held) reply(json{{"page", "new"}});
    ASSERT_TRUE(g_shell->run_until(
        [&] {
          auto r = shell::call_function(*g_shell, label, "return window.asked.length;");
          return r.ok() && *r == 3;
        },
        gui_test::kStep));
    EXPECT_EQ(eval(label, "return window.asked.sort();"), json::array({"1 new", "2 new", "3 new"}));
    ASSERT_TRUE(g_shell->destroy(label).ok());
  }
}

// A page may post a message as large as the largest the interface sends (a chat picture as
// Base64), but one past the shell's limit is refused before the core sees it: the request fails
// with the limit's error, and the window's next request is answered as usual. The limit counts
// the bytes posted, so a text of fewer characters counts as well.
TEST_F(Gui, APostPastTheLimitIsRefusedAndTheWindowGoesOn) {
  std::vector<std::size_t> seen;
  g_shell->set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    if (inv.command != "measure") return false;
    const std::size_t size = base::json_text(inv.args, "text").size();
    seen.push_back(size);
    reply(json{{"size", size}});
    return true;
  });
  ASSERT_TRUE(g_shell->build_window(app_window("chat-post")).ok());
  ASSERT_TRUE(wait_loaded("chat-post", "app://localhost/index.html"));
  const std::string measure = R"JS(
    try { return await __STALLHAND__.invoke('measure', { text: args.letter.repeat(args.count) }); }
    catch (e) { return '!' + e; }
  )JS";
  auto measured = [&](const std::string& letter, std::size_t count) {
    auto r = shell::call_function(*g_shell, "chat-post", measure, json{{"letter", letter}, {"count", count}});
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  };
  const json refused = "!" + std::string(shell::kPostTooLarge);
  const std::size_t picture = 15'000'000;  // the most Base64 a chat picture upload takes
  EXPECT_EQ(measured("x", picture), json({{"size", picture}}));
  EXPECT_EQ(measured("x", shell::kPostLimit), refused);
  EXPECT_EQ(measured("x", 5), json({{"size", 5}}));
  EXPECT_EQ(measured("栗", shell::kPostLimit / 3 + 1), refused);  // three bytes each in UTF-8
  EXPECT_EQ(measured("栗", 2), json({{"size", 6}}));
  EXPECT_EQ(seen, (std::vector<std::size_t>{picture, 5, 6}));
}

// The program's resident memory, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// What a page posts is let go once the shell has taken it: ten more large posts leave the program
// weighing about what it did after the first ten, not their bodies' worth more.
TEST_F(Gui, PostedMessagesAreNotKept) {
  g_shell->set_invoke_handler([](platform::Invocation, platform::Reply reply) {
    reply(json{{"ok", true}});
    return true;
  });
  ASSERT_TRUE(g_shell->build_window(app_window("chat-posts")).ok());
  ASSERT_TRUE(wait_loaded("chat-posts", "app://localhost/index.html"));
  constexpr std::size_t kPosts = 10, kBytes = 8'000'000;
  auto post_all = [&] {
    auto r = shell::call_function(*g_shell, "chat-posts",
                                  "const text = 'x'.repeat(args.bytes);"
                                  "for (let i = 0; i < args.posts; i++) await __STALLHAND__.invoke('post', { text });"
                                  "return true;",
                                  json{{"bytes", kBytes}, {"posts", kPosts}});
    ASSERT_TRUE(r.ok()) << r.error();
  };
  post_all();  // the program's allocators settle in
  const std::size_t before = resident_bytes();
  post_all();
  settle(200ms);
  const std::size_t after = resident_bytes();
  EXPECT_LT(after, before + kPosts * kBytes / 2) << before << " -> " << after;
}

// Whatever happens to one delivery, what arrives behind it is delivered: an event whose listener
// throws, or a large answer whose fetch never settles (the request fails with "请求未得到答复"
// once its time is up).
TEST_F(Gui, OneFailedDeliveryStopsNothingBehindIt) {
  const std::string big(400'000, 'y');
  g_shell->set_invoke_handler([&](platform::Invocation inv, platform::Reply reply) {
    if (inv.command == "big") reply(json{{"big", big}});
    else if (inv.command == "small") {
      // An event ahead of the answer.
      EXPECT_TRUE(g_shell->emit("probe", json{{"n", 1}}).ok());
      reply(json{{"small", true}});
    }
    else return false;
    return true;
  });
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  // Each case holds a large answer's fetch until something is queued behind it, then asks for a
  // small answer; a queue that stopped never delivers that.
  const std::string script = R"JS(
    const api = window.__STALLHAND__;
    const unlisten = await api.listen('probe', () => { if (args.throwing) throw new Error('listener'); });
    let open;
    window.answerGate = new Promise((resolve) => { open = resolve; });
    const fetching = new Promise((resolve) => { window.answerFetched = resolve; });
    const first = api.invoke('big', {}).then((a) => a.big.length, (e) => e);
    await fetching;
    const second = api.invoke('small', {});
    if (!args.hang) open();
    const stopped = new Promise((resolve) => setTimeout(() => resolve('stopped'), args.limit));
    const outcome = await Promise.race([Promise.all([first, second]), stopped]);
    window.answerGate = null;
    unlisten();
    return outcome;
  )JS";
  auto run = [&](json args) {
    args["limit"] = std::chrono::milliseconds(gui_test::kStep).count();
    auto r = shell::call_function(*g_shell, "main", script, args);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json();
  };
  EXPECT_EQ(run({{"hang", false}, {"throwing", true}}), json::array({big.size(), {{"small", true}}}));
  EXPECT_EQ(run({{"hang", true}, {"throwing", false}}), json::array({"请求未得到答复", {{"small", true}}}));
}

TEST_F(Gui, EventsReachAppPagesOnlyAndWindowsWithoutBridgeHaveNone) {
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  // An app page in a window that may not hold the bridge (as a login or official window).
  ASSERT_TRUE(g_shell->build_window(app_window("official-test")).ok());
  // A chat window that is made to show a foreign page which poses as the bridge.
  auto chat = app_window("chat-test");
  chat.navigation_filter = [](std::string_view url) {
    return windows::is_app_origin(url) || url.starts_with("data:");
  };
  ASSERT_TRUE(g_shell->build_window(chat).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  ASSERT_TRUE(wait_loaded("official-test", "app://localhost/index.html"));
  ASSERT_TRUE(wait_loaded("chat-test", "app://localhost/index.html"));
  const std::string foreign = "data:text/html,<p>foreign</p>";
  ASSERT_TRUE(g_shell->navigate("chat-test", foreign).ok());
  ASSERT_TRUE(wait_loaded("chat-test", foreign));

  EXPECT_EQ(eval("official-test",
                 "return typeof window.__STALLHAND__ === 'undefined' && !(window.webkit && "
                 "window.webkit.messageHandlers && window.webkit.messageHandlers.stallhand);"),
            true);
  eval("main", "window.got = []; __STALLHAND__.listen('chat-return', (e) => "
               "window.got.push(e.event + ' ' + JSON.stringify(e.payload)));");
  // Neither the app page of a window without the bridge nor a foreign page in a bridge window may
  // open a channel or post a message.
  const std::string reach =
      "const tried = async (url, init) => { try { return (await fetch(url, init)).status; } catch { return 'refused'; } };"
      "return [typeof window.__STALLHAND__, await tried('ipc://localhost/channel', { cache: 'no-store' }),"
      "        await tried('ipc://localhost/call', { method: 'POST', body: '{\"kind\":\"close-hook\"}' })];";
  EXPECT_EQ(eval("official-test", reach), json::array({"undefined", "refused", "refused"}));
  EXPECT_EQ(eval("chat-test", reach), json::array({"undefined", "refused", "refused"}));

  // Emitted from a worker; the payload keeps its declared field order.
  base::ordered_json payload = {{"sessionId", "s-1"}, {"accountId", "live-1"}};
  ASSERT_TRUE(from_worker([&] { return g_shell->emit("chat-return", payload); }).ok());
  ASSERT_TRUE(g_shell->run_until(
      [] {
        auto r = shell::call_function(*g_shell, "main", "return window.got.length;");
        return r.ok() && *r == 1;
      },
      gui_test::kStep));
  EXPECT_EQ(eval("main", "return window.got[0];"),
            R"(chat-return {"sessionId":"s-1","accountId":"live-1"})");
}

// Xvfb has no graphics device, so Mesa draws its OpenGL in software, as on a machine without a
// graphics card: there WebKit's compositing made a booking save's frame three times longer. The
// interface's own windows draw without it; a private window, which shows outside pages, keeps
// WebKit's choice.
TEST_F(Gui, WhereOpenGLRunsInSoftwareTheInterfacesWindowsDrawWithoutCompositing) {
  ASSERT_TRUE(shell::display_renders_in_software(gdk_display_get_default()));
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(g_shell->build_window(app_window("chat-test")).ok());
  ASSERT_TRUE(g_shell->build_window(private_blank("official-test")).ok());
  const auto policy = [](const std::string& label) {
    WebKitWebView* view = nullptr;
    g_shell->run_on_main([&] { view = g_view_of(label); });
    return view ? webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view))
                : static_cast<WebKitHardwareAccelerationPolicy>(-1);
  };
  WebKitSettings* fresh = webkit_settings_new();
  const WebKitHardwareAccelerationPolicy webkit_default = webkit_settings_get_hardware_acceleration_policy(fresh);
  g_object_unref(fresh);
  EXPECT_EQ(policy("main"), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(policy("chat-test"), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(policy("official-test"), webkit_default);
  EXPECT_NE(webkit_default, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // And the page draws: the main window loads and answers.
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
}

TEST_F(Gui, ForeignNavigationAndNewWindowsAreRefused) {
  Recorder navigations, new_windows;
  auto window_spec = app::main_window_spec();
  window_spec.navigation_filter = [&](std::string_view url) {
    navigations.add(url);
    return app::main_window_navigation_filter(url);
  };
  window_spec.new_window_handler = [&](std::string_view url) {
    new_windows.add(url);
    return windows::deny_new_window(url);
  };
  ASSERT_TRUE(g_shell->build_window(window_spec).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));

  // Foreign origins that need no network: another host of the app scheme and a blank page. (The
  // engine itself already stops pages from navigating to loopback addresses, and nothing here
  // may reach any other host.)
  // Each is asked about before the next starts (a later navigation would cancel it).
  auto asked_about = [&](std::size_t n) {
    return g_shell->run_until([&] { return navigations.get().size() >= n; }, gui_test::kStep);
  };
  eval("main", "location.href = 'app://elsewhere/index.html';");
  EXPECT_TRUE(asked_about(2));
  eval("main", "location.href = 'about:blank';");
  EXPECT_TRUE(asked_about(3));
  // The shell's own navigation request meets the same filter.
  ASSERT_TRUE(g_shell->navigate("main", "https://127.0.0.1:9/away").ok());
  EXPECT_TRUE(asked_about(4));
  json opened = eval("main", R"JS(
    const w = window.open('app://localhost/index.html');
    const a = document.createElement('a');
    a.href = 'http://127.0.0.1:9/tab'; a.target = '_blank';
    document.body.append(a); a.click();
    return w === null;
  )JS");
  EXPECT_TRUE(g_shell->run_until([&] { return !new_windows.get().empty(); }, gui_test::kStep));
  settle(500ms);  // for anything that should not happen
  EXPECT_EQ(opened, true);
  EXPECT_EQ(*g_shell->page_url("main"), "app://localhost/index.html");
  EXPECT_EQ(g_shell->labels(), std::vector<std::string>{"main"});
  auto seen = navigations.get();
  EXPECT_EQ(seen, (std::vector<std::string>{"app://localhost/index.html",
                                            "app://elsewhere/index.html", "about:blank",
                                            "https://127.0.0.1:9/away"}));
  // window.open reaches the handler and is refused; the scripted click on a target link is
  // stopped earlier as a pop-up without a user gesture, or refused the same way.
  auto asked = new_windows.get();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], "app://localhost/index.html");
  for (const auto& url : asked) {
    EXPECT_TRUE(url == "app://localhost/index.html" || url == "http://127.0.0.1:9/tab") << url;
  }
}

TEST_F(Gui, CloseRequestsGoThroughThePageHook) {
  bool destroyed = false;
  auto window_spec = app_window("chat-close");
  window_spec.on_destroyed = [&] { destroyed = true; };
  ASSERT_TRUE(g_shell->build_window(window_spec).ok());
  ASSERT_TRUE(wait_loaded("chat-close", "app://localhost/index.html"));
  // The page cannot close its own window by answering a request nobody made.
  EXPECT_EQ(eval("chat-close", kRawChannel + std::string("const ch = await rawChannel();"
                                                         "await ch.post({ kind: 'close-hook' });"
                                                         "return await ch.post({ kind: 'close-answer', proceed: true });")),
            200);
  settle(200ms);
  EXPECT_TRUE(g_shell->exists("chat-close"));
  // A fresh page, whose bridge opens the window's channel again.
  eval("chat-close", "location.reload();");
  settle(200ms);
  ASSERT_TRUE(wait_loaded("chat-close", "app://localhost/index.html"));
  eval("chat-close", "window.asked = 0; window.keep = true;"
                     "await __STALLHAND__.window.onCloseRequested((e) => {"
                     "  window.asked++; if (window.keep) e.preventDefault(); });");

  ASSERT_TRUE(g_shell->close("chat-close").ok());
  ASSERT_TRUE(g_shell->run_until(
      [] {
        auto r = shell::call_function(*g_shell, "chat-close", "return window.asked;");
        return r.ok() && *r == 1;
      },
      gui_test::kStep));
  settle(200ms);
  EXPECT_TRUE(g_shell->exists("chat-close"));
  EXPECT_FALSE(destroyed);

  eval("chat-close", "window.keep = false;");
  ASSERT_TRUE(g_shell->close("chat-close").ok());
  EXPECT_TRUE(g_shell->run_until([&] { return destroyed; }, gui_test::kStep));
  EXPECT_FALSE(g_shell->exists("chat-close"));
}

TEST_F(Gui, ASecondCloseRequestClosesAWindowWhoseHookNeverAnswers) {
  bool destroyed = false;
  auto window_spec = app_window("chat-hung");
  window_spec.on_destroyed = [&] { destroyed = true; };
  ASSERT_TRUE(g_shell->build_window(window_spec).ok());
  ASSERT_TRUE(wait_loaded("chat-hung", "app://localhost/index.html"));
  eval("chat-hung", "window.asked = 0;"
                    "await __STALLHAND__.window.onCloseRequested((e) => {"
                    "  window.asked++; e.preventDefault(); return new Promise(() => {}); });");
  ASSERT_TRUE(g_shell->close("chat-hung").ok());
  ASSERT_TRUE(g_shell->run_until(
      [] {
        auto r = shell::call_function(*g_shell, "chat-hung", "return window.asked;");
        return r.ok() && *r == 1;
      },
      gui_test::kStep));
  settle(200ms);
  EXPECT_TRUE(g_shell->exists("chat-hung"));
  EXPECT_FALSE(destroyed);

  ASSERT_TRUE(g_shell->close("chat-hung").ok());
  EXPECT_TRUE(g_shell->run_until([&] { return destroyed; }, gui_test::kStep));
  EXPECT_FALSE(g_shell->exists("chat-hung"));
}

TEST_F(Gui, PrivateWindowsKeepTheirCookiesApart) {
  ASSERT_TRUE(g_shell->build_window(private_blank("official-a")).ok());
  ASSERT_TRUE(g_shell->build_window(private_blank("official-b")).ok());
  platform::Cookie cookie;
  cookie.name = "cna";
  cookie.value = "v1";
  cookie.domain = ".goofish.com";
  cookie.secure = true;
  cookie.http_only = true;
  cookie.expires_ms = 4102444800000;  // 2100-01-01
  // Window operations from a worker thread wait for the main thread's answer.
  ASSERT_TRUE(from_worker([&] { return g_shell->set_cookie("official-a", cookie); }).ok());
  auto a = from_worker([&] { return g_shell->cookies("official-a", gui_test::kStep); });
  auto b = g_shell->cookies("official-b", gui_test::kStep);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].name, "cna");
  EXPECT_EQ((*a)[0].value, "v1");
  EXPECT_EQ((*a)[0].domain, ".goofish.com");
  EXPECT_EQ((*a)[0].path, "/");
  EXPECT_TRUE((*a)[0].secure);
  EXPECT_TRUE((*a)[0].http_only);
  EXPECT_EQ((*a)[0].expires_ms, 4102444800000);
  EXPECT_TRUE(b->empty());
  EXPECT_TRUE(from_worker([] { return g_shell->exists("official-b"); }));
  EXPECT_EQ(*from_worker([] { return g_shell->page_url("official-a"); }), "about:blank");
  EXPECT_FALSE(g_shell->focus("missing").ok());
}

// A private window closed while a cookie call on it is under way (the login watcher reads the
// login window's cookies every second): WebKit answers the call after the window has gone, and
// the program goes on.
TEST_F(Gui, APrivateWindowClosedDuringACookieCallLeavesTheCallAnswered) {
  platform::Cookie cookie;
  cookie.name = "cna";
  cookie.value = "v1";
  cookie.domain = ".goofish.com";
  const std::vector<std::pair<const char*, std::function<bool(const std::string&)>>> calls = {
      {"read", [](const std::string& label) { return g_shell->cookies(label, gui_test::kStep).ok(); }},
      {"set", [&](const std::string& label) { return g_shell->set_cookie(label, cookie).ok(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(g_shell->build_window(private_blank("official-closing")).ok());
    ASSERT_TRUE(wait_loaded("official-closing", "about:blank"));
    // The window goes in the loop's first dispatch after the call is made (nothing of WebKit's
    // runs at this priority), so always before WebKit's answer.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
          (void)g_shell->destroy("official-closing");
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    EXPECT_TRUE(call("official-closing"));  // answered, as if the window were still there
    EXPECT_FALSE(g_shell->exists("official-closing"));
  }
}

TEST_F(Gui, TheWebViewsStorageStaysInTheOwnerOnlyDataDirectory) {
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  const fs::path data = g_root / "data" / "local.stallhand";
  for (const fs::path& dir : {data, data / "webview", data / "webview-cache"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << dir;
  }
  // Nothing in the user's cache directory, and what an earlier release left there is gone.
  EXPECT_FALSE(fs::exists(g_root / "cache" / "local.stallhand"));

  // What WebKit writes there is owner-only, and so is what an earlier run left with wider bits.
  // The page stores something so that the storage files exist.
  (void)eval("main", "try { localStorage.setItem('k', 'v'); } catch (e) {} return true;");
  auto files = [&] {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file() && it->path().filename() != "assistant.sqlite3") out.push_back(it->path());
    }
    return out;
  };
  g_shell->run_until([&] { return files().size() >= 2; }, gui_test::kStep);
  const std::vector<fs::path> written = files();
  EXPECT_GE(written.size(), 2u);  // the earlier run's file and at least one of WebKit's
  EXPECT_TRUE(std::find(written.begin(), written.end(), data / "webview" / "earlier" / "entry") != written.end());
  std::error_code ec;
  for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    ASSERT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
    if (S_ISLNK(st.st_mode)) continue;
    EXPECT_EQ(st.st_mode & 077, 0u) << it->path() << " " << std::oct << (st.st_mode & 07777);
  }
}

// The web views' storage is private (above), and the rest of the process keeps the mask it was
// given: the programs it starts (a link's browser) and the files it writes elsewhere (a template
// in Downloads) get the user's usual bits.
TEST_F(Gui, TheShellLeavesTheProcessMaskAsItFoundIt) {
  ASSERT_TRUE(g_shell->build_window(app::main_window_spec()).ok());
  ASSERT_TRUE(wait_loaded("main", "app://localhost/index.html"));
  EXPECT_EQ(process_mask(), g_mask_before_shell);
  const fs::path file = g_root / "written-elsewhere";
  std::ofstream(file) << "x";
  EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), 0666u & ~g_mask_before_shell);
}

// The one shell of this binary, for the window tests in the other files of this folder.
shell::GtkShell& gui_shell() { return *g_shell; }

gui_test::PrivateWindowsProxy::PrivateWindowsProxy(std::string proxy_url) { g_private_proxy = std::move(proxy_url); }
gui_test::PrivateWindowsProxy::~PrivateWindowsProxy() { g_private_proxy = kNowhere; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const fs::path root = fs::temp_directory_path() / ("gui-" + base::uuid_v4());
  g_root = root;
  fs::create_directories(root);
  // The shell's data directory follows XDG_DATA_HOME; keep the test's out of the user's.
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  // Where earlier releases kept the web views' cache, readable by all.
  fs::create_directories(root / "cache" / "local.stallhand" / "webview" / "old");
  std::ofstream(root / "cache" / "local.stallhand" / "webview" / "old" / "entry") << "cached";
  // What an earlier run left in the web views' storage with wider bits.
  const fs::path earlier = root / "data" / "local.stallhand" / "webview" / "earlier";
  fs::create_directories(earlier);
  std::ofstream(earlier / "entry") << "stored";
  fs::permissions(earlier, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(earlier / "entry", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
  int rc = 1;
  {
    // A mask of the kind a desktop session gives, whatever the one this test was started with.
    ::umask(022);
    g_mask_before_shell = process_mask();
    shell::ShellSettings settings;
    settings.app_scheme = assets::scheme_handler();
    settings.web_view_hooks = std::make_shared<GatedAnswers>();
    // Short, so that the case of an answer never fetched ends soon; the other cases' answers
    // are in long before, on a loaded machine too.
    settings.answer_fetch_limit = 10s;
    settings.private_page_wait = gui_test::kPrivatePageWait;
    auto shell = shell::GtkShell::create(std::move(settings), &argc, &argv);
    if (!shell.ok()) {
      std::fprintf(stderr, "cannot start the shell: %s\n", shell.error().c_str());
    } else {
      g_shell = shell->get();
      rc = RUN_ALL_TESTS();
      g_shell = nullptr;
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
