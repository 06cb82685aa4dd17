/*
 * Backs the fuzz.hpp declarations: targets are filed into one map as their static registrations
 * are built, the replay program records each file's name, and a broken rule prints that name
 * before aborting. The URL helpers go in layers: browser_read splits a URL into scheme, user
 * information, host and port, and on_image_cdn accepts a URL only when that reading gives an https
 * host under one of normalize::kImageCdnDomains. The number helpers read decimal text into
 * cpp_int, so no step loses precision before the final range check against int64.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include <boost/multiprecision/cpp_int.hpp>

#include "base/text.hpp"
#include "fuzz.hpp"
#include "fuzz_registry.hpp"
#include "market/normalize.hpp"

namespace fuzz {
namespace {

using boost::multiprecision::cpp_int;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// An empty text passes, so callers that need at least one digit check emptiness themselves, while
// an empty port is allowed on purpose.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Returns -1 for anything other than 0-9, a-f or A-F, which percent_decode treats as "not an
// escape".
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is kept as a literal character: "%41" becomes "A", but
    // "%4" and "%zz" stay unchanged.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of a text of ASCII digits. (cpp_int would read a leading zero as octal.)
cpp_int decimal(std::string_view digits) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  return digits.empty() ? cpp_int(0) : cpp_int(std::string(digits));
}

const cpp_int kInt64Max = cpp_int(std::numeric_limits<std::int64_t>::max());

}  // namespace

std::map<std::string, Target>& registry() {
  // A function-local static is built on first use, so Registration objects in other translation
  // units can fill it during static initialisation whatever the order.
  static std::map<std::string, Target> targets;
  return targets;
}

std::string& current_input() {
  static std::string name;
  return name;
}

// Registering a name a second time replaces the earlier target.
Registration::Registration(const char* name, Target target) { registry()[name] = target; }

void rule_broken(const char* rule, const char* file, int line) {
  std::fprintf(stderr, "fuzz rule broken at %s:%d: %s\n", file, line, rule);
  if (!current_input().empty()) std::fprintf(stderr, "input: %s\n", current_input().c_str());
  // Aborting, rather than throwing, makes both the replay program and libFuzzer treat a broken
  // rule as a crash.
  std::abort();
}

std::optional<BrowserUrl> browser_read(std::string_view in) {
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string s;
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  if (s.empty() || !is_alpha(s[0])) return std::nullopt;
  BrowserUrl url;
  std::size_t i = 0;
  while (i < s.size() && (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    url.scheme += lower(s[i++]);
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  std::string_view rest = std::string_view(s).substr(i + 1);
  const bool special = url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" ||
                       url.scheme == "wss" || url.scheme == "ftp";
  if (url.scheme == "file") return std::nullopt;  // never judged here

  std::string_view authority;
  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    authority = rest.substr(0, rest.find_first_of("/\\?#"));
  } else {
    // A non-special scheme without "//" is still a valid URL, returned with has_host false and an
    // empty host.
    if (!rest.starts_with("//")) return url;  // an opaque path: no host at all
    rest.remove_prefix(2);
    authority = rest.substr(0, rest.find_first_of("/?#"));
  }
  url.has_host = true;
  std::string_view hostport = authority;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    hostport = authority.substr(at + 1);
  }
  std::string_view host = hostport;
  std::string_view port;
  // A bracketed host keeps its brackets, and only a ":" may follow the "]".
  if (hostport.starts_with('[')) {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = hostport.substr(0, close + 1);
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto colon = hostport.find(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
  }
  if (!all_digits(port)) return std::nullopt;
  url.port = std::string(port);
  if (!special) {
    url.host = std::string(host);  // an opaque host keeps its case
    return url;
  }
  std::string decoded = percent_decode(host);
  if (decoded.empty()) return std::nullopt;
  for (char c : decoded) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return std::nullopt;  // IDNA: not judged
    // Forbidden host characters are rejected only outside brackets, so a bracketed host can still
    // hold ":".
    if (u <= 0x20 || u == 0x7F || std::string_view("#/:<>?@[\\]^|%").find(c) != std::string_view::npos) {
      if (!host.starts_with('[')) return std::nullopt;
    }
    url.host += lower(c);
  }
  return url;
}

bool on_domain(std::string_view host, std::string_view domain) {
  if (domain.empty()) return false;
  if (host == domain) return true;
  // The character before the suffix must be a dot: "a.cdn.com" is on "cdn.com", but "badcdn.com"
  // is not.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool on_image_cdn(std::string_view url) {
  auto read = browser_read(url);
  // Any user information or any explicit port, even an empty-looking default, rules the URL out.
  if (!read || read->scheme != "https" || !read->has_host || !read->userinfo.empty() || !read->port.empty())
    return false;
  for (auto domain : normalize::kImageCdnDomains)
    if (on_domain(read->host, domain)) return true;
  return false;
}

std::optional<std::int64_t> exact_signed_digits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !all_digits(text)) return std::nullopt;
  cpp_int v = decimal(text);
  if (negative) v = -v;
  // The accepted range is the full int64 range, so "-9223372036854775808" is accepted.
  if (v > kInt64Max || v < -kInt64Max - 1) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

std::optional<std::int64_t> exact_yuan_fen(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string_view unsigned_text = text;
  std::string_view mantissa = text;
  std::string_view exponent_text;
  bool has_exponent = false;
  if (auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    exponent_text = text.substr(e + 1);
    has_exponent = true;
  }
  auto dot = mantissa.find('.');
  std::string_view int_part = mantissa.substr(0, dot);
  std::string_view frac_part = dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
  // One digit on either side of the dot is enough: ".5" and "5." are read, but "." and "" are not.
  if (!all_digits(int_part) || !all_digits(frac_part) || int_part.size() + frac_part.size() == 0) return std::nullopt;
  cpp_int exponent = 0;
  if (has_exponent) {
    std::string_view digits = exponent_text;
    bool exp_negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      exp_negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty() || !all_digits(digits)) return std::nullopt;
    exponent = decimal(digits);
    if (exp_negative) exponent = -exponent;
  }

  const cpp_int m = decimal(std::string(int_part) + std::string(frac_part));
  // Zero is checked before the sign, so "-0" and "-0.0e9" give 0 rather than nothing.
  if (m == 0) return 0;  // zero, whatever its sign
  if (negative) return std::nullopt;
  // A double cannot hold it: no amount.
  if (std::isinf(std::strtod(std::string(unsigned_text).c_str(), nullptr))) return std::nullopt;

  // fen = m x 10^(exponent - fraction digits + 2)
  const cpp_int shift = exponent - cpp_int(frac_part.size()) + 2;
  const std::size_t m_digits = m.str().size();
  if (shift >= 0) {
    // With m at least 1, a shift above 40 gives at least 10^40, which is beyond int64, so the
    // result saturates without computing the power.
    if (shift > 40) return std::numeric_limits<std::int64_t>::max();
    cpp_int v = m * boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(shift));
    return v > kInt64Max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(v);
  }
  const cpp_int down = -shift;
  // Here scale is at least 10^(m_digits+2), so 2m < scale and the result rounds to 0; the cutoff
  // also keeps the power small.
  if (down > cpp_int(m_digits + 1)) return 0;
  const cpp_int scale = boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(down));
  cpp_int q = m / scale;
  const cpp_int r = m % scale;
  // Because the value is non-negative, rounding up on a remainder of at least half is rounding
  // half away from zero: "1.005" gives m=1005 and shift -1, so q=100, r=5, 2r=10≥10, and the
  // result is 101 fen.
  if (2 * r >= scale) ++q;
  return q > kInt64Max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(q);
}

bool utf8(std::string_view text) { return base::valid_utf8(text); }

}  // namespace fuzz
