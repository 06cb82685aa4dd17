/*
 * Splits a URL text into the parts of `Url` and writes a parsed `Url` back in a browser's
 * normalised form. `parse_url` reads the scheme up to the first colon, cuts the fragment and then
 * the query off the end, and splits what remains into authority and path. It refuses control bytes
 * and spaces, a backslash in the authority, odd host or port characters, and special schemes
 * written without "//". `serialize_url` joins the parts again, resolving dot segments and
 * percent-encoding; `openable_https_link` runs both and keeps only https links that have a host
 * and no userinfo.
 */
#include "base/url.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii.hpp"

namespace base {
namespace {

constexpr auto lower = ascii_lower;

// Schemes whose URLs browsers parse with their own authority rules (WHATWG "special" schemes).
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool host_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Browsers silently drop or fold these; a policy must not see a different text than they do.
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return std::nullopt;
  }

  Url url;
  std::size_t colon = text.find(':');
  // The scheme must start with a letter and be non-empty; a text with no colon at all has no
  // scheme and is refused.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    url.scheme.push_back(lower(c));
  }
  std::string_view rest = text.substr(colon + 1);

  // The fragment is cut before the query, so a '?' after '#' stays in the fragment: "x:a#b?c"
  // gives fragment "b?c" and an empty query.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    if (authority.find('\\') != std::string_view::npos) return std::nullopt;

    std::string_view hostport = authority;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.userinfo = std::string(authority.substr(0, at));
      hostport = authority.substr(at + 1);
    }
    std::string_view host = hostport;
    std::string_view port;
    // The brackets stay in the host, and only hex digits, ':' and '.' may stand between them;
    // anything after ']' must be a ':' and a port. `find` returns at least 1 here, so the host
    // always holds both brackets.
    if (hostport.starts_with('[')) {
      std::size_t close = hostport.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = hostport.substr(0, close + 1);
      std::string_view after = hostport.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
      for (char c : host.substr(1, host.size() - 2)) {
        if (!(is_hex(c) || c == ':' || c == '.')) {
          return std::nullopt;
        }
      }
    } else {
      // The first colon starts the port; a second colon falls into the port and fails the digit
      // check.
      if (std::size_t pc = hostport.find(':'); pc != std::string_view::npos) {
        host = hostport.substr(0, pc);
        port = hostport.substr(pc + 1);
      }
      if (!std::all_of(host.begin(), host.end(), host_char)) return std::nullopt;
    }
    if (!port.empty()) {
      // Five digits at most keeps `stoul` far from overflow; "99999" passes this check but fails
      // the range check. "host:" leaves the port empty and therefore unset.
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
      unsigned long value = std::stoul(std::string(port));
      if (value > 65535) return std::nullopt;
      url.port = static_cast<std::uint16_t>(value);
    }
    url.host.reserve(host.size());
    for (char c : host) url.host.push_back(lower(c));
  } else {
    // "https:host" and "https:/host" are read by browsers as "https://host"; refuse them rather
    // than guess.
    if (is_special(url.scheme)) return std::nullopt;
    url.path = std::string(rest);
  }
  return url;
}

}  // namespace base

namespace base {
namespace {

// Appends `text`, percent-encoding C0 controls, non-ASCII bytes and the characters of `extra`.
void append_encoded(std::string& out, std::string_view text, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || extra.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
    } else {
      out += c;
    }
  }
}

// "." and its escaped forms, and ".." likewise.
bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Compared case-insensitively, so "%2E%2e" counts as "..".
bool double_dot(std::string_view s) {
  if (s.size() < 2) return false;
  std::string lowered;
  for (char c : s) lowered.push_back(ascii_lower(c));
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// Zero for any scheme without a known default.
std::uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

}  // namespace

std::string serialize_url(const Url& url) {
  std::string out = url.scheme + "://";
  if (!url.userinfo.empty()) out += url.userinfo + "@";
  out += url.host;
  if (url.port && *url.port != default_port(url.scheme)) out += ":" + std::to_string(*url.port);

  // Path segments after the leading "/", with dot segments resolved as a browser resolves them.
  std::vector<std::string_view> segments;
  std::string_view path = url.path;
  if (path.starts_with('/')) path.remove_prefix(1);
  bool trailing_empty = false;
  // Trace of "/a/../b/.": "a" is pushed, ".." pops it, "b" is pushed, and the final "." sets
  // `trailing_empty`, so the output is "/b/".
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (double_dot(segment)) {
      // ".." at the root stays at the root instead of climbing above it.
      if (!segments.empty()) segments.pop_back();
      trailing_empty = last;
    } else if (single_dot(segment)) {
      trailing_empty = last;
    } else {
      segments.push_back(segment);
      trailing_empty = false;
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  if (trailing_empty) segments.push_back({});
  // An empty path is written as "/".
  if (segments.empty()) segments.push_back({});
  for (std::string_view segment : segments) {
    out += '/';
    // Each part has its own extra set to encode: a space is encoded everywhere, '#' and '\'' only
    // in the query.
    append_encoded(out, segment, "\"<>`{} ");
  }
  if (!url.query.empty()) {
    out += '?';
    append_encoded(out, url.query, "\"#<>' ");
  }
  if (!url.fragment.empty()) {
    out += '#';
    append_encoded(out, url.fragment, "\"<>` ");
  }
  return out;
}

std::optional<std::string> openable_https_link(std::string_view text) {
  std::optional<Url> url = parse_url(text);
  if (!url || url->scheme != "https" || !url->has_authority || url->host.empty() ||
      !url->userinfo.empty()) {
    return std::nullopt;
  }
  return serialize_url(*url);
}

}  // namespace base
