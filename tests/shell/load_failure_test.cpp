// The reasons a window gives for a page that did not come: a Chinese text for each kind of failure
// a seller meets, then the engine's own text.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include "shell/webkit.failure.hpp"

using namespace std::chrono_literals;

namespace {

TEST(LoadFailure, EachKindOfFailedLoadHasItsChineseReasonBeforeTheEnginesText) {
  struct Case {
    GQuark domain;
    int code;
    const char* message;
    const char* reason;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "Could not connect to proxy server 127.0.0.1: Connection refused",
       "连接被拒绝，请检查网络和代理设置（Could not connect to proxy server 127.0.0.1: Connection refused）"},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, "Proxy connection failed", "代理服务器拒绝了连接，请检查网络代理设置（Proxy connection failed）"},
      {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, "Proxy needs authentication",
       "代理服务器拒绝了连接，请检查网络代理设置（Proxy needs authentication）"},
      {G_IO_ERROR, G_IO_ERROR_PROXY_AUTH_FAILED, "Proxy authentication failed",
       "代理服务器拒绝了连接，请检查网络代理设置（Proxy authentication failed）"},
      {G_IO_ERROR, G_IO_ERROR_PROXY_NOT_ALLOWED, "Not allowed", "代理服务器拒绝了连接，请检查网络代理设置（Not allowed）"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "Error resolving “www.goofish.com”: Name or service not known",
       "找不到服务器的地址，请检查网络连接（Error resolving “www.goofish.com”: Name or service not known）"},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, "Temporary failure in name resolution",
       "找不到服务器的地址，请检查网络连接（Temporary failure in name resolution）"},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, "Host not found", "找不到服务器的地址，请检查网络连接（Host not found）"},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Socket I/O timed out", "连接超时，网络或代理服务器没有响应（Socket I/O timed out）"},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, "Unacceptable TLS certificate",
       "网站的安全证书未通过验证，连接已中止（Unacceptable TLS certificate）"},
      // Any other failure still says, in Chinese, that the page did not load.
      {G_IO_ERROR, G_IO_ERROR_FAILED, "Error receiving data: Connection reset by peer",
       "页面未能加载（Error receiving data: Connection reset by peer）"},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, "TLS connection closed unexpectedly", "页面未能加载（TLS connection closed unexpectedly）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    GError* error = g_error_new_literal(c.domain, c.code, c.message);
    EXPECT_EQ(shell::load_failure_reason(shell::load_failure_kind(error), error->message), c.reason);
    g_error_free(error);
  }
  EXPECT_EQ(shell::load_failure_reason(shell::LoadFailure::other, ""), "页面未能加载");
}

// A proxy refusing the tunnel to an https page answers the CONNECT with an error status, which
// reaches the window as the page's answer without a header of the site's.
TEST(LoadFailure, AnErrorAnswerWithoutHeadersToAnHttpsPageIsTheProxysRefusal) {
  struct Case {
    const char* uri;
    unsigned status;
    bool has_headers;
    const char* reason;
  } cases[] = {
      {"https://www.goofish.com/im", 403, false, "代理服务器拒绝了连接，请检查网络代理设置（HTTP 403）"},
      {"https://www.goofish.com/im", 502, false, "代理服务器拒绝了连接，请检查网络代理设置（HTTP 502）"},
      {"https://www.goofish.com/im", 403, true, "页面未能加载（HTTP 403）"},
      {"http://127.0.0.1:9/", 403, false, "页面未能加载（HTTP 403）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " " + std::to_string(c.status));
    EXPECT_EQ(shell::error_answer_reason(c.uri, c.status, c.has_headers), c.reason);
  }
  EXPECT_EQ(shell::no_page_reason(30s), "连接超时，网络或代理服务器没有响应（30 秒内没有收到页面）");
  EXPECT_EQ(shell::no_page_reason(2500ms), "连接超时，网络或代理服务器没有响应（3 秒内没有收到页面）");
}

}  // namespace
