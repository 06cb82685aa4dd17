// A page that cannot be loaded (the marketplace unreachable, a refused connection, a proxy that
// refuses or never answers) says so in its window instead of leaving it blank: a page of our own
// with the reason stands in for the one that failed.
#include "shell/webkit.failure.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

constexpr const char* kWatchKey = "stallhand-load-watch";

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

std::string_view reason_text(LoadFailure kind) {
  switch (kind) {
    case LoadFailure::proxy_refused: return "代理服务器拒绝了连接，请检查网络代理设置";
    case LoadFailure::connection_refused: return "连接被拒绝，请检查网络和代理设置";
    case LoadFailure::name_not_found: return "找不到服务器的地址，请检查网络连接";
    case LoadFailure::timed_out: return "连接超时，网络或代理服务器没有响应";
    case LoadFailure::certificate: return "网站的安全证书未通过验证，连接已中止";
    case LoadFailure::other: break;
  }
  return "页面未能加载";
}

// The loads of one web view, watched for a failure that WebKit reports in no load-failed of its
// own: an error answer it drops, a page that never comes. Owned by the view.
struct LoadWatch {
  WebKitWebView* view = nullptr;
  std::optional<std::chrono::milliseconds> limit;  // how long a page may take to come; none: no limit
  guint timer = 0;                                 // the wait for the page being loaded
  std::string uri;                                 // the address being loaded
  std::string dropped_answer;  // the reason for an error answer that WebKit is about to drop
};

void disarm(LoadWatch& watch) {
  if (watch.timer != 0) g_source_remove(watch.timer);
  watch.timer = 0;
}

void show_failure(WebKitWebView* view, const std::string& uri, const std::string& reason) {
  const std::string page = load_failure_page(uri, reason);
  // Shown under the failed address, which the window's navigation filter let through already:
  // the page has no script, so a window without the bridge shows it as well as one with it, and
  // its link loads the address again through the same filter. The load it replaces, if still
  // under way, ends as cancelled.
  webkit_web_view_load_alternate_html(view, page.c_str(), uri.c_str(), nullptr);
}

// Ends without a word: the load was stopped or replaced on purpose (a new navigation, a refusal of
// the window's navigation filter), and the page before it stays.
bool stopped_on_purpose(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

gboolean on_wait_over(gpointer data) {
  assert_main_thread();
  auto* watch = static_cast<LoadWatch*>(data);
  watch->timer = 0;
  show_failure(watch->view, watch->uri, no_page_reason(*watch->limit));
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  assert_main_thread();
  auto* watch = static_cast<LoadWatch*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      watch->dropped_answer.clear();
      watch->uri = uri ? uri : "";
      disarm(*watch);
      if (watch->limit) {
        watch->timer = g_timeout_add(static_cast<guint>(watch->limit->count()), on_wait_over, watch);
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      watch->uri = uri ? uri : "";
      break;
    case WEBKIT_LOAD_COMMITTED:
    case WEBKIT_LOAD_FINISHED:
      disarm(*watch);
      break;
  }
}

// A main page answered with an HTTP error that WebKit cannot show (an empty answer among them) is
// dropped by WebKit's own policy, and the load then ends as if stopped on purpose. What the answer
// was is noted here, so that the failure says it. The decision itself stays WebKit's.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  assert_main_thread();
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* watch = static_cast<LoadWatch*>(data);
  WebKitResponsePolicyDecision* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(answer)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
  const guint status = webkit_uri_response_get_status_code(response);
  if (status < 400 || webkit_response_policy_decision_is_mime_type_supported(answer)) return FALSE;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  bool has_headers = false;
  if (headers != nullptr) {
    SoupMessageHeadersIter it;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&it, headers);
    has_headers = soup_message_headers_iter_next(&it, &name, &value);
  }
  const char* uri = webkit_uri_response_get_uri(response);
  watch->dropped_answer = error_answer_reason(uri ? uri : "", status, has_headers);
  return FALSE;
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data) {
  assert_main_thread();
  auto* watch = static_cast<LoadWatch*>(data);
  disarm(*watch);
  const std::string uri = failing_uri ? failing_uri : "";
  std::string dropped = std::move(watch->dropped_answer);
  watch->dropped_answer.clear();
  if (!dropped.empty() &&
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    show_failure(view, uri, dropped);
    return TRUE;
  }
  if (error == nullptr || stopped_on_purpose(error)) return FALSE;
  show_failure(view, uri, load_failure_reason(load_failure_kind(error), error->message ? error->message : ""));
  return TRUE;
}

void on_view_destroyed(GtkWidget*, gpointer data) { disarm(*static_cast<LoadWatch*>(data)); }

}  // namespace

LoadFailure load_failure_kind(const GError* error) {
  if (error == nullptr) return LoadFailure::other;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
        return LoadFailure::proxy_refused;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailure::connection_refused;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailure::name_not_found;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailure::timed_out;
      default:
        return LoadFailure::other;
    }
  }
  if (g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND) ||
      g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE)) {
    return LoadFailure::name_not_found;
  }
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) return LoadFailure::certificate;
  return LoadFailure::other;
}

std::string load_failure_reason(LoadFailure kind, std::string_view technical) {
  std::string reason(reason_text(kind));
  if (!technical.empty()) reason += "（" + std::string(technical) + "）";
  return reason;
}

std::string error_answer_reason(std::string_view uri, unsigned status, bool has_headers) {
  const bool secure = uri.substr(0, 8) == "https://";
  return load_failure_reason(secure && !has_headers ? LoadFailure::proxy_refused : LoadFailure::other,
                             "HTTP " + std::to_string(status));
}

std::string no_page_reason(std::chrono::milliseconds limit) {
  const auto seconds = (limit.count() + 999) / 1000;
  return load_failure_reason(LoadFailure::timed_out, std::to_string(seconds) + " 秒内没有收到页面");
}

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

void show_load_failures(WebKitWebView* view, std::optional<std::chrono::milliseconds> wait_limit) {
  assert_main_thread();
  auto* watch = new LoadWatch;
  watch->view = view;
  watch->limit = wait_limit;
  g_object_set_data_full(G_OBJECT(view), kWatchKey, watch, [](gpointer data) {
    auto* w = static_cast<LoadWatch*>(data);
    disarm(*w);
    delete w;
  });
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), watch);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), watch);
  // A timer must not outlive the view it loads into.
  g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroyed), watch);
}

}  // namespace shell
