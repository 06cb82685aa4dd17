// Cookies of a window's web view, read and set through the cookie manager of the view's own
// website data store (a private window's store is its own; shared windows share one).
#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

using CookieList = base::Result<std::vector<platform::Cookie>>;

std::string same_site_text(SoupSameSitePolicy policy) {
  switch (policy) {
    case SOUP_SAME_SITE_POLICY_LAX: return "Lax";
    case SOUP_SAME_SITE_POLICY_STRICT: return "Strict";
    case SOUP_SAME_SITE_POLICY_NONE: return "None";
  }
  return "";
}

platform::Cookie from_soup(SoupCookie* c) {
  platform::Cookie cookie;
  cookie.name = soup_cookie_get_name(c) ? soup_cookie_get_name(c) : "";
  cookie.value = soup_cookie_get_value(c) ? soup_cookie_get_value(c) : "";
  cookie.domain = soup_cookie_get_domain(c) ? soup_cookie_get_domain(c) : "";
  cookie.path = soup_cookie_get_path(c) ? soup_cookie_get_path(c) : "";
  if (GDateTime* expires = soup_cookie_get_expires(c)) {
    cookie.expires_ms = g_date_time_to_unix(expires) * 1000 + g_date_time_get_microsecond(expires) / 1000;
  }
  cookie.secure = soup_cookie_get_secure(c);
  cookie.http_only = soup_cookie_get_http_only(c);
  cookie.same_site = same_site_text(soup_cookie_get_same_site_policy(c));
  return cookie;
}

using CookieRef = Ref<SoupCookie, soup_cookie_free>;

// One cookie call under way: its caller's completion, and the website data store of the view it
// was made on. A private window's store is the view's own and goes with it, while WebKit still
// answers the call later through it: the call holds it until its answer is in, and lets it go
// only from the main loop afterwards (dropped inside WebKit's completion, WebKit still used it
// on its way out).
template <class T>
struct CookieCall {
  std::function<void(T)> done;
  ObjectRef<WebKitWebsiteDataManager> store;

  CookieCall(std::function<void(T)> done, WindowRecord& record)
      : done(std::move(done)), store(add_ref(webkit_web_view_get_website_data_manager(record.view))) {}

  WebKitCookieManager* manager() const { return webkit_website_data_manager_get_cookie_manager(store.get()); }

  // In WebKit's completion: answers the caller and leaves the store to the next turn of the loop.
  static void finish(gpointer data, T outcome) {
    assert_main_thread();
    std::unique_ptr<CookieCall> call(static_cast<CookieCall*>(data));
    call->done(std::move(outcome));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer store) -> gboolean {
          g_object_unref(store);
          return G_SOURCE_REMOVE;
        },
        call->store.release(), nullptr);
  }
};

}  // namespace

base::Status GtkShell::set_cookie(const std::string& label, const platform::Cookie& cookie) {
  using Done = base::Status;
  auto outcome = impl_->await<Done>([this, label, cookie](std::function<void(Done)> done) {
    assert_main_thread();
    WindowRecord* record = impl_->find(label);
    if (record == nullptr) {
      done(base::fail("窗口不存在"));
      return;
    }
    CookieRef c(soup_cookie_new(cookie.name.c_str(), cookie.value.c_str(), cookie.domain.c_str(),
                                cookie.path.c_str(), -1));
    if (cookie.expires_ms) {
      if (Ref<GDateTime, g_date_time_unref> when{g_date_time_new_from_unix_utc(*cookie.expires_ms / 1000)}) {
        soup_cookie_set_expires(c.get(), when.get());
      }
    }
    soup_cookie_set_secure(c.get(), cookie.secure);
    soup_cookie_set_http_only(c.get(), cookie.http_only);
    if (cookie.same_site == "Lax") soup_cookie_set_same_site_policy(c.get(), SOUP_SAME_SITE_POLICY_LAX);
    if (cookie.same_site == "Strict") soup_cookie_set_same_site_policy(c.get(), SOUP_SAME_SITE_POLICY_STRICT);
    if (cookie.same_site == "None") soup_cookie_set_same_site_policy(c.get(), SOUP_SAME_SITE_POLICY_NONE);
    auto* call = new CookieCall<Done>(std::move(done), *record);
    webkit_cookie_manager_add_cookie(
        call->manager(), c.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          ErrorSlot error;  // its text may quote the cookie
          gboolean ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                                error.out());
          CookieCall<Done>::finish(data, ok ? base::ok() : base::fail("无法设置 Cookie"));
        },
        call);
  });
  if (!outcome) return base::fail("无法设置 Cookie");
  return std::move(*outcome);
}

base::Result<std::vector<platform::Cookie>> GtkShell::cookies(const std::string& label,
                                                             std::chrono::milliseconds limit) {
  auto outcome = impl_->await<CookieList>([this, label](std::function<void(CookieList)> done) {
    assert_main_thread();
    WindowRecord* record = impl_->find(label);
    if (record == nullptr) {
      done(base::fail("窗口不存在"));
      return;
    }
    auto* call = new CookieCall<CookieList>(std::move(done), *record);
    webkit_cookie_manager_get_all_cookies(
        call->manager(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          ErrorSlot error;
          GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                     result, error.out());
          std::vector<platform::Cookie> out;
          for (GList* item = list; item != nullptr; item = item->next) {
            CookieRef owned(static_cast<SoupCookie*>(item->data));
            out.push_back(from_soup(owned.get()));
          }
          g_list_free(list);  // its cookies went with their owners above
          if (error) {
            CookieCall<CookieList>::finish(data, base::fail("无法读取 Cookie"));
            return;
          }
          CookieCall<CookieList>::finish(data, std::move(out));
        },
        call);
  }, limit);
  if (!outcome) return base::fail("无法读取 Cookie");
  return std::move(*outcome);
}

}  // namespace shell
