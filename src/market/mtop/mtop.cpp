/*
 * Builds and sends one signed gateway request per attempt and classifies the JSON answer. call
 * looks the operation up in kOperations and serialises the data once. On each attempt it reads the
 * current _m_h5_tk, and build_request signs "token&t&appKey&data" with MD5 and sends it. Every
 * answer's Set-Cookie headers are folded into the caller's jar before the status is checked. The
 * jar is therefore the shared state that lets a second attempt sign with a token the gateway has
 * just issued. read_answer turns the body into an Answer kind, and call maps each kind to data or
 * to an error.
 */
#include "market/mtop/mtop.hpp"

#include <array>
#include <charconv>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/ascii.hpp"
#include "net/http.hpp"

namespace mtop {
namespace {

using base::all_digits;
using base::iequals_ascii;

// Maps each operation key to a gateway API name and version. find_operation scans the table in
// order and returns the first exact key match. The name and version appear in both the URL path
// and the query.
constexpr std::array<Operation, 16> kOperations{{
    {"sold", "mtop.taobao.idle.trade.sold.get", "6.0"},
    {"staff", "mtop.taobao.idlemessage.customers.info.get", "1.0"},
    {"items", "mtop.taobao.idle.item.management.query", "1.0"},
    {"order", "mtop.taobao.idle.trade.full.info", "5.0"},
    {"delay", "mtop.taobao.idle.trade.seller.delay.confirm", "1.0"},
    {"polish", "mtop.taobao.idle.item.polish", "2.0"},
    {"remind", "com.taobao.idle.trade.consign.remind", "1.0"},
    {"im_user", "mtop.taobao.idlemessage.user.query", "1.0"},
    {"profile", "mtop.idle.web.user.page.nav", "1.0"},
    {"customer", "mtop.idle.web.user.page.head", "1.0"},
    {"im_token", "mtop.taobao.idlemessage.pc.login.token", "1.0"},
    {"sessions", "mtop.taobao.idlemessage.pc.session.sync", "3.0"},
    {"messages", "mtop.taobao.idlemessage.pc.message.sync", "1.0"},
    {"headinfo", "mtop.idle.trade.pc.message.headinfo", "1.0"},
    {"clear_unread", "mtop.taobao.idlemessage.pc.session.unread.clean", "1.0"},
    {"clear_system_unread", "mtop.taobao.idlemessage.pc.systems.unread.clean", "1.0"},
}};

// These codes match as substrings of the joined ret text, so an entry containing USER_VALIDATE
// anywhere counts as risk. read_answer tests the three lists in the order risk, token, login.
constexpr std::array<std::string_view, 5> kRiskCodes{"RGV", "CAPTCHA", "RISK", "USER_VALIDATE", "ACCESS_DENIED"};
// "TOKEN_EXOIRED" is a code of the gateway's own, not a typo of ours.
constexpr std::array<std::string_view, 3> kTokenCodes{"TOKEN_EMPTY", "TOKEN_EXOIRED", "TOKEN_EXPIRED"};
constexpr std::array<std::string_view, 3> kLoginCodes{"LOGIN", "SESSION_EXPIRED", "ILLEGAL_ACCESS"};

const std::string kTokenCookie = "_m_h5_tk";

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& codes) {
  for (auto code : codes)
    if (text.find(code) != std::string_view::npos) return true;
  return false;
}

// These are the three cookies that validate_cookies demands; apply_set_cookie never removes them
// or sets them empty.
bool is_required(std::string_view name) { return name == "unb" || name == "cookie2" || name == kTokenCookie; }

// True when the attributes after the first segment carry a Max-Age of zero or less. The value is
// read as a number: "Max-Age=05" keeps the cookie, "max-age=-1" and "MAX-AGE=000" expire it.
bool expires_now(std::string_view attributes) {
  // Walks the ";"-separated attributes and compares names case-insensitively after trimming. A
  // Max-Age value that is not an optional "-" plus digits is skipped, so a later Max-Age can still
  // decide the result.
  while (!attributes.empty()) {
    auto semi = attributes.find(';');
    std::string_view attr = attributes.substr(0, semi);
    attributes = semi == std::string_view::npos ? std::string_view{} : attributes.substr(semi + 1);
    auto eq = attr.find('=');
    if (eq == std::string_view::npos) continue;
    if (!iequals_ascii(base::trim(attr.substr(0, eq)), "max-age")) continue;
    std::string_view v = base::trim(attr.substr(eq + 1));
    bool negative = !v.empty() && v.front() == '-';
    std::string_view digits = negative ? v.substr(1) : v;
    if (!all_digits(digits)) continue;  // not a number: the attribute is ignored
    if (negative) return true;
    bool zero = digits.find_first_not_of('0') == std::string_view::npos;
    if (zero) return true;
  }
  return false;
}

// A ret text of the string elements of `ret` joined with ",".
std::string ret_text(const base::json& body) {
  // For ret ["A::x", 3, "B"] the text is "A::x,B". Non-string entries are skipped, and a missing
  // or non-array ret yields "".
  std::string text;
  const base::json* ret = base::member(body, "ret");
  if (!ret || !ret->is_array()) return text;
  bool first = true;
  for (const auto& e : *ret) {
    if (!e.is_string()) continue;
    if (!first) text += ',';
    text += e.get_ref<const std::string&>();
    first = false;
  }
  return text;
}

bool has_success(const base::json& body) {
  const base::json* ret = base::member(body, "ret");
  if (!ret || !ret->is_array()) return false;
  for (const auto& e : *ret) {
    if (!e.is_string()) continue;
    const auto& s = e.get_ref<const std::string&>();
    // An entry equal to "SUCCESS", or starting with "SUCCESS::", marks success; "SUCCESSFUL" alone
    // does not.
    if (s == "SUCCESS" || s.rfind("SUCCESS::", 0) == 0) return true;
  }
  return false;
}

// Set-Cookie values may carry only visible ASCII and horizontal tabs.
bool plain_header_value(std::string_view v) {
  // A value with any byte outside 0x20..0x7E, other than tab, fails as a whole, so raw UTF-8 or
  // control bytes are never applied to the jar.
  for (unsigned char c : v)
    if ((c < 0x20 || c > 0x7E) && c != '\t') return false;
  return true;
}

// The transport's reason (the HTTP client's text, never the request) goes to the log; the user
// reads the gateway's fixed text.
base::Error failed(std::string_view text, std::string_view cause) {
  base::log::warn("gateway", cause);
  return base::fail(std::string(text));
}

}  // namespace

std::optional<Operation> find_operation(std::string_view key) {
  for (const auto& op : kOperations)
    if (op.key == key) return op;
  return std::nullopt;
}

// Pairs are emitted in the jar's iteration order, e.g. {a:1, b:2} gives "a=1; b=2"; an empty jar
// gives "".
std::string cookie_header(const CookieJar& jar) {
  std::string out;
  for (const auto& [name, value] : jar) {
    if (!out.empty()) out += "; ";
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

void apply_set_cookies(CookieJar& jar, const net::Response& response) {
  // Header names match "set-cookie" in any case. Headers are applied in the order the response
  // lists them, so a later one for the same name wins.
  for (const auto& [name, value] : response.headers) {
    if (!iequals_ascii(name, "set-cookie") || !plain_header_value(value)) continue;
    apply_set_cookie(jar, value);
  }
}

// For "abc_123" the token is "abc"; a value without "_" is used whole.
std::string_view token_of(std::string_view tk_value) { return tk_value.substr(0, tk_value.find('_')); }

std::string sign(std::string_view token, std::string_view t, std::string_view app_key, std::string_view data_text) {
  std::string text;
  text.reserve(token.size() + t.size() + app_key.size() + data_text.size() + 3);
  // The three "&" separators account for the +3 in the reserve. For example, token "abc", t
  // "1000", key "k" and data "{}" hash the text "abc&1000&k&{}".
  text.append(token).append("&").append(t).append("&").append(app_key).append("&").append(data_text);
  return base::md5_hex(text);
}

void apply_set_cookie(CookieJar& jar, std::string_view header_value) {
  auto semi = header_value.find(';');
  std::string_view first = header_value.substr(0, semi);
  std::string_view attributes = semi == std::string_view::npos ? std::string_view{} : header_value.substr(semi + 1);
  auto eq = first.find('=');
  // A first segment without "=" is ignored entirely. The value is tested for emptiness untrimmed,
  // so an all-space value is not a deletion; it is trimmed only further down.
  if (eq == std::string_view::npos) return;
  std::string_view name = base::trim(first.substr(0, eq));
  std::string_view raw = first.substr(eq + 1);
  if (!valid_cookie_name(name)) return;

  // An empty value or a non-positive Max-Age means deletion; other attributes, such as Expires,
  // are not consulted.
  if (raw.empty() || expires_now(attributes)) {
    // Dropping a required cookie would leave a jar that can no longer be saved or used; the
    // gateway reports a lost login through its result codes anyway.
    if (is_required(name)) return;
    jar.erase(std::string(name));
    return;
  }
  std::string_view value = base::trim(raw);
  if (!valid_cookie_value(value)) return;
  // After trimming, a required cookie may not become empty and `unb` must stay numeric. This
  // mirrors validate_cookies, so a jar that passed validation still passes after any Set-Cookie.
  if (is_required(name) && value.empty()) return;
  if (name == "unb" && !all_digits(value)) return;
  jar.insert_or_assign(std::string(name), std::string(value));
}

net::Request build_request(const CookieJar& jar, const Operation& op, std::string_view data_text, std::int64_t t,
                           const Config& config) {
  std::string t_text = std::to_string(t);
  std::string token;
  // With no _m_h5_tk the token is empty, and the signature is still computed, over
  // "&t&appKey&data".
  if (auto it = jar.find(kTokenCookie); it != jar.end()) token = std::string(token_of(it->second));
  std::string signature = sign(token, t_text, config.app_key, data_text);

  net::Request req;
  req.method = "POST";
  req.url.reserve(config.gateway_url.size() + op.api.size() + 256);
  // The URL is gateway_url + "/h5/" + api + "/" + version + "/?", followed by the fixed-order
  // query below with each value form-encoded.
  req.url.append(config.gateway_url).append("/h5/").append(op.api).append("/").append(op.version).append("/?");
  const std::pair<std::string_view, std::string_view> query[] = {
      {"jsv", "2.7.2"},    {"appKey", config.app_key}, {"t", t_text},
      {"sign", signature}, {"api", op.api},            {"v", op.version},
      {"type", "originaljson"}, {"dataType", "json"},  {"accountSite", "derezo"},
  };
  bool first = true;
  for (const auto& [k, v] : query) {
    if (!first) req.url += '&';
    req.url.append(k).append("=").append(net::form_encode(v));
    first = false;
  }
  req.headers.emplace_back("Cookie", cookie_header(jar));
  req.headers.emplace_back("Origin", config.web_origin);
  req.headers.emplace_back("Referer", config.web_origin + "/");
  req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  // The data text travels form-encoded as the single `data` field. It is the same text that was
  // signed, so signature and body must come from one serialisation.
  req.body = "data=" + net::form_encode(data_text);
  if (config.timeout_ms > 0) req.timeout_ms = config.timeout_ms;
  // Only the head of an error answer is used (its status and Set-Cookie headers).
  req.head_only_unless_2xx = true;
  return req;
}

Answer read_answer(std::string_view body_text) {
  auto parsed = base::parse(body_text);
  // A body that is not JSON is malformed. The code lists are checked before success, so an answer
  // carrying both a risk code and SUCCESS is reported as risk.
  if (!parsed.ok()) return {Answer::Kind::malformed, nullptr};
  base::json& body = *parsed;
  const std::string codes = ret_text(body);
  if (contains_any(codes, kRiskCodes)) return {Answer::Kind::risk, nullptr};
  if (contains_any(codes, kTokenCodes)) return {Answer::Kind::token_expired, nullptr};
  if (contains_any(codes, kLoginCodes)) return {Answer::Kind::login_lost, nullptr};
  if (!has_success(body)) return {Answer::Kind::not_successful, nullptr};
  // A missing `data` member becomes an empty object; a present one, null included, is moved out as
  // it is.
  if (!base::member(body, "data")) return {Answer::Kind::success, base::json::object()};
  return {Answer::Kind::success, std::move(body["data"])};
}

base::Result<base::json> call(const net::Client& client, CookieJar& jar, std::string_view operation,
                              const base::json& data, const Config& config) {
  auto op = find_operation(operation);
  if (!op) return base::fail(std::string(kUnsupported));
  // Serialised once: a retry signs the very same text.
  BASE_ASSIGN_OR_RETURN(const std::string data_text, base::dump(data));

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::int64_t t = base::now_ms();
    std::string used_tk;
    // The token used by this attempt is remembered, so that a token_expired answer can tell
    // whether this very answer's Set-Cookie replaced it.
    if (auto it = jar.find(kTokenCookie); it != jar.end()) used_tk = it->second;

    net::Response resp = client.perform(build_request(jar, *op, data_text, t, config));
    // Without a response head the jar is left untouched, because apply_set_cookies is not reached.
    if (!resp.head_received) return failed(kNetworkError, resp.error);

    // Before the status: a refused request still refreshes the jar.
    apply_set_cookies(jar, resp);
    // A non-2xx status becomes an error naming that status, but only after its cookies were
    // applied.
    if (resp.status < 200 || resp.status > 299)
      return base::fail("闲鱼网关返回 HTTP " + std::to_string(resp.status));
    if (!resp.ok()) return failed(kBadResponse, resp.error);

    Answer answer = read_answer(resp.body);
    switch (answer.kind) {
      case Answer::Kind::malformed:
        return base::fail(std::string(kBadResponse));
      case Answer::Kind::risk:
        return base::fail(std::string(kRiskError), base::ErrorKind::risk);
      case Answer::Kind::token_expired: {
        auto it = jar.find(kTokenCookie);
        // A retry happens only on the first attempt, and only when _m_h5_tk now differs from the
        // value that was signed, e.g. after TOKEN_EXPIRED came with a fresh _m_h5_tk. An unchanged
        // or absent token is an auth error at once.
        if (attempt == 0 && it != jar.end() && it->second != used_tk) continue;
        return base::fail(std::string(kAuthError), base::ErrorKind::auth);
      }
      case Answer::Kind::login_lost:
        return base::fail(std::string(kAuthError), base::ErrorKind::auth);
      case Answer::Kind::not_successful:
        return base::fail(std::string(kNotSuccessful));
      case Answer::Kind::success:
        return std::move(answer.data);
    }
  }
  return base::fail(std::string(kAuthError), base::ErrorKind::auth);  // not reached: attempt 1 never continues
}

}  // namespace mtop
