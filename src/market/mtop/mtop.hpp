#pragma once
// The marketplace's signed H5 API gateway (module `mtop`): the cookie jar a shop signs with, the
// operation table, one signed call with its single token retry, and the Set-Cookie rule that keeps
// the jar current. Cookie import and validation live here too (cookies.cpp).
//
// Jars hold live login secrets: nothing in this module writes a cookie, token or Cookie header
// into an error text, and there is no logging here at all.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/cookie_jar.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace net {
class Client;
struct Request;
struct Response;
}  // namespace net

namespace mtop {

// One shop's marketplace login: cookie name -> value, in ascending byte order of the names. The
// same type as the store's credential rows hold.
using CookieJar = base::CookieJar;

// Built-in settings of the gateway client. Tests point the URLs at loopback.
struct Config {
  // Scheme and host of the H5 API gateway, no trailing slash.
  std::string gateway_url = "https://h5api.m.goofish.com";
  // The marketplace's web origin (Origin and Referer of every call; shared with the login and
  // official windows).
  std::string web_origin = "https://www.goofish.com";
  // Registrable domain of the marketplace's web site: pasted cookies of other sites are dropped.
  std::string web_domain = "goofish.com";
  // The gateway application key (8 digits, the same for every shop).
  std::string app_key = "34839810";
  // Total limit of one request; the shared client's 20 s limit is the production value.
  std::int64_t timeout_ms = 20000;
};

// An entry of the operation table.
struct Operation {
  std::string_view key;
  std::string_view api;
  std::string_view version;
};

// The table entry of an operation key (exact, case-sensitive), or nothing.
std::optional<Operation> find_operation(std::string_view key);

// Error texts of a call.
inline constexpr std::string_view kUnsupported = "不支持的接口";
inline constexpr std::string_view kNetworkError = "请求超时或网络不可用，请稍后重试";
inline constexpr std::string_view kBadResponse = "闲鱼响应格式异常，请到官方窗口检查登录状态";
inline constexpr std::string_view kRiskError = "RISK: 需要在闲鱼官方窗口完成人工验证，已停止本次操作";
inline constexpr std::string_view kAuthError = "AUTH: 登录已过期，请重新登录账号";
inline constexpr std::string_view kNotSuccessful = "闲鱼接口未成功；请检查官方窗口，或等待接口适配更新";

// One signed gateway call. `jar` is lent for the call: Set-Cookie headers of every answer are
// applied to it (also when the call then fails), so the caller saves it back afterwards whatever
// the outcome. Returns the answer's `data` (null stays null, a missing one is {}), or an error
// text; "AUTH:" and "RISK:" errors mark a lost login and a demanded manual check. Blocks the
// calling thread for at most two requests.
base::Result<base::json> call(const net::Client& client, CookieJar& jar, std::string_view operation,
                              const base::json& data, const Config& config = Config{});

// What the body of a 2xx gateway answer says, judged by its result codes in the order risk, token,
// login, success. `data` is the answer's `data` for a success (null stays null, a missing one is
// {}), null otherwise.
struct Answer {
  enum class Kind { success, risk, token_expired, login_lost, not_successful, malformed };
  Kind kind;
  base::json data;
};
Answer read_answer(std::string_view body);

// Applies one Set-Cookie header value to a jar. A cookie that the jar's validation would refuse
// (a bad name or value, a non-numeric `unb`, or the removal of `unb`, `cookie2` or `_m_h5_tk`) is
// ignored, so that a stray header can never leave the shop with a jar that cannot be saved.
void apply_set_cookie(CookieJar& jar, std::string_view header_value);

// Applies every Set-Cookie header of an answer whose value is only visible ASCII and tabs; other
// values are skipped. Callers do this before looking at the status, so that a refused request
// still refreshes the jar.
void apply_set_cookies(CookieJar& jar, const net::Response& response);

// The Cookie header of a jar: "name=value" pairs joined with "; ".
std::string cookie_header(const CookieJar& jar);

// The token part of a `_m_h5_tk` value: the text before its first "_".
std::string_view token_of(std::string_view tk_value);

// The signature of one attempt: MD5 of "token&t&appKey&data", lowercase hex.
std::string sign(std::string_view token, std::string_view t, std::string_view app_key,
                 std::string_view data_text);

// The request of one attempt, exactly as sent (exposed for the fake gateway's own tests).
net::Request build_request(const CookieJar& jar, const Operation& op, std::string_view data_text,
                           std::int64_t t, const Config& config);

// ---- cookie import and validation ----------------------------------------------------------

inline constexpr std::string_view kCookieInvalidField = "Cookie 包含无效字段";
inline constexpr std::string_view kCookieMissing = "缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录";

// True when a cookie name is non-empty and only A-Z a-z 0-9 _ -.
bool valid_cookie_name(std::string_view name);
// True when a value is UTF-8 without U+0000..U+001F, ";" or U+007F..U+009F.
bool valid_cookie_value(std::string_view value);

// A usable jar: every entry well formed, and `unb` (digits), `cookie2`, `_m_h5_tk` present.
base::Status validate_cookies(const CookieJar& jar);

// A pasted cookie text (a JSON array of {name, value, domain} or a Cookie header's pairs) into a
// validated jar. Cookies of other sites than `config.web_domain` are dropped.
base::Result<CookieJar> parse_cookie_import(std::string_view text, const Config& config = Config{});

}  // namespace mtop
