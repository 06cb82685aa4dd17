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

WebKitCookieManager* cookie_manager(WindowRecord& record) {
  assert_main_thread();
  return webkit_website_data_manager_get_cookie_manager(
      webkit_web_view_get_website_data_manager(record.view));
}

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
    auto* callback = new std::function<void(Done)>(std::move(done));
    webkit_cookie_manager_add_cookie(
        cookie_manager(*record), c.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          assert_main_thread();
          std::unique_ptr<std::function<void(Done)>> cb(static_cast<std::function<void(Done)>*>(data));
          ErrorSlot error;  // its text may quote the cookie
          gboolean ok = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                                error.out());
          (*cb)(ok ? base::ok() : base::fail("无法设置 Cookie"));
        },
        callback);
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
    auto* callback = new std::function<void(CookieList)>(std::move(done));
    webkit_cookie_manager_get_all_cookies(
        cookie_manager(*record), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          assert_main_thread();
          std::unique_ptr<std::function<void(CookieList)>> cb(
              static_cast<std::function<void(CookieList)>*>(data));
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
            (*cb)(base::fail("无法读取 Cookie"));
            return;
          }
          (*cb)(std::move(out));
        },
        callback);
  }, limit);
  if (!outcome) return base::fail("无法读取 Cookie");
  return std::move(*outcome);
}

}  // namespace shell
