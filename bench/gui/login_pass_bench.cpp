// One pass of the marketplace login watcher in the real shell, against bare WebKitGTK doing the
// least of the same work, in one run:
//   - pass: from a worker thread, the login window's cookies read through the shell (posted to the
//     main thread, answered by the cookie manager, copied back), picked into a jar and validated;
//   - bare: from a worker thread, g_main_context_invoke of webkit_cookie_manager_get_all_cookies on
//     a private web view of its own, waiting for the callback.
// Both stores hold the same 60 cookies. The main thread only turns the loop meanwhile.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" env NO_AT_BRIDGE=1 bench_login_pass [rounds]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

#include "base/codec.hpp"
#include "market/login/cookies.hpp"
#include "shell/gtk.shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<platform::Cookie> sixty_cookies() {
  std::vector<platform::Cookie> out;
  const char* domains[] = {".goofish.com", "h5api.m.goofish.com", "www.goofish.com", ".taobao.com"};
  for (int i = 0; i < 60; ++i) {
    platform::Cookie c;
    c.name = i == 0 ? "unb" : i == 1 ? "cookie2" : i == 2 ? "_m_h5_tk" : "c" + std::to_string(i);
    c.value = i == 0 ? "2200123456" : "v" + std::to_string(i) + "_" + std::string(40, 'x');
    c.domain = domains[i % 4];
    if (i < 3) c.domain = ".goofish.com";
    c.secure = true;
    out.push_back(std::move(c));
  }
  return out;
}

struct Bare {
  WebKitWebView* view = nullptr;
  WebKitCookieManager* manager = nullptr;
};

struct Wait {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  int count = 0;
};

// One round trip of the bare cookie manager, started from a worker thread.
int bare_read(Bare& bare) {
  Wait wait;
  struct Call {
    Bare* bare;
    Wait* wait;
  } call{&bare, &wait};
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        webkit_cookie_manager_get_all_cookies(
            c->bare->manager, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* w = static_cast<Wait*>(data);
              GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
              int n = static_cast<int>(g_list_length(list));
              g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
              std::lock_guard l(w->mutex);
              w->count = n;
              w->done = true;
              w->cv.notify_all();
            },
            c->wait);
        return G_SOURCE_REMOVE;
      },
      &call);
  std::unique_lock l(wait.mutex);
  wait.cv.wait(l, [&] { return wait.done; });
  return wait.count;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const auto root = std::filesystem::temp_directory_path() / ("bench-login-" + base::uuid_v4());
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  auto created = shell::GtkShell::create({}, &argc, &argv);
  if (!created.ok()) {
    std::fprintf(stderr, "no shell: %s\n", created.error().c_str());
    return 1;
  }
  shell::GtkShell& shell = **created;

  platform::WindowSpec login;
  login.label = "login";
  login.url = "about:blank";
  login.private_data = true;
  login.navigation_filter = [](std::string_view url) { return url == "about:blank"; };
  if (!shell.build_window(login).ok()) return 1;

  Bare bare;
  {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    bare.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_object_ref_sink(bare.view);
    bare.manager = webkit_website_data_manager_get_cookie_manager(data);
    g_object_unref(context);
    g_object_unref(data);
  }

  const std::vector<platform::Cookie> cookies = sixty_cookies();
  const mtop::Config site;
  auto work = std::async(std::launch::async, [&] {
    for (const auto& c : cookies) {
      if (!shell.set_cookie("login", c).ok()) return std::string("cannot set a cookie in the login window");
    }
    // The bare store gets the same cookies through its own manager.
    for (const auto& c : cookies) {
      Wait w;
      struct Add {
        Bare* bare;
        const platform::Cookie* c;
        Wait* w;
      } add{&bare, &c, &w};
      g_main_context_invoke(
          nullptr,
          [](gpointer data) -> gboolean {
            auto* a = static_cast<Add*>(data);
            SoupCookie* sc = soup_cookie_new(a->c->name.c_str(), a->c->value.c_str(), a->c->domain.c_str(), "/", -1);
            soup_cookie_set_secure(sc, TRUE);
            webkit_cookie_manager_add_cookie(
                a->bare->manager, sc, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                  webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
                  auto* w = static_cast<Wait*>(data);
                  std::lock_guard l(w->mutex);
                  w->done = true;
                  w->cv.notify_all();
                },
                a->w);
            soup_cookie_free(sc);
            return G_SOURCE_REMOVE;
          },
          &add);
      std::unique_lock l(w.mutex);
      w.cv.wait(l, [&] { return w.done; });
    }
    if (bare_read(bare) != 60) return std::string("the bare store does not hold 60 cookies");
    auto first = login::read_login_cookies(shell, site);
    if (!first.ok() || !mtop::validate_cookies(*first).ok()) return std::string("the pass gives no valid jar");

    std::vector<double> pass_us, bare_us;
    for (int i = 0; i < rounds; ++i) {
      // Interleaved, so that both see the same load of the machine.
      auto t0 = Clock::now();
      auto jar = login::read_login_cookies(shell, site);
      bool valid = jar.ok() && mtop::validate_cookies(*jar).ok();
      auto t1 = Clock::now();
      int n = bare_read(bare);
      auto t2 = Clock::now();
      if (!valid || n != 60) return std::string("a round failed");
      pass_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      bare_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double p = median(pass_us), b = median(bare_us);
    std::printf("login watcher pass (60 cookies): median %.1f us\n", p);
    std::printf("bare get_all_cookies round trip: median %.1f us\n", b);
    std::printf("ratio: %.2fx over %d rounds\n", p / b, rounds);
    return std::string();
  });
  shell.run_until([&] { return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                  std::chrono::minutes(5));
  std::string failed = work.get();
  g_object_unref(bare.view);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 1;
  }
  return 0;
}
