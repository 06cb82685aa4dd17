// A page that cannot be loaded (the marketplace unreachable, a refused connection) says so in its
// window instead of leaving it blank: a page of our own with the failure's text stands in for the
// one that failed.
#include <string>
#include <string_view>

#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

// Ends without a word: the load was stopped or replaced on purpose (a new navigation, a refusal of
// the window's navigation filter), and the page before it stays.
bool stopped_on_purpose(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer) {
  assert_main_thread();
  if (error == nullptr || stopped_on_purpose(error)) return FALSE;
  const std::string uri = failing_uri ? failing_uri : "";
  const std::string page = load_failure_page(uri, error->message ? error->message : "");
  // Shown under the failed address, which the window's navigation filter let through already:
  // the page has no script, so a window without the bridge shows it as well as one with it, and
  // its link loads the address again through the same filter.
  webkit_web_view_load_alternate_html(view, page.c_str(), uri.c_str(), nullptr);
  return TRUE;
}

}  // namespace

std::string load_failure_page(std::string_view uri, std::string_view reason) {
  std::string page =
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>无法打开页面</title>"
      "<style>body{font:15px/1.6 system-ui,sans-serif;color:#1f2329;background:#f5f6f8;margin:0;"
      "padding:48px}main{max-width:640px;margin:0 auto}h1{font-size:20px;margin:0 0 12px}"
      ".reason{color:#b42318;word-break:break-word}.address{color:#646a73;word-break:break-all}"
      "</style></head><body><main><h1>无法打开页面</h1><p class=\"reason\">";
  append_escaped(page, reason);
  page += "</p><p class=\"address\">";
  append_escaped(page, uri);
  page += "</p><p>请检查网络连接后<a href=\"";
  append_escaped(page, uri);
  page += "\">重新加载</a>。</p></main></body></html>";
  return page;
}

void show_load_failures(WebKitWebView* view) {
  assert_main_thread();
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace shell
