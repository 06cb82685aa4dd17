#include "base/url.hpp"

#include <algorithm>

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
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    url.scheme.push_back(lower(c));
  }
  std::string_view rest = text.substr(colon + 1);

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
        if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')) {
          return std::nullopt;
        }
      }
    } else {
      if (std::size_t pc = hostport.find(':'); pc != std::string_view::npos) {
        host = hostport.substr(0, pc);
        port = hostport.substr(pc + 1);
      }
      if (!std::all_of(host.begin(), host.end(), host_char)) return std::nullopt;
    }
    if (!port.empty()) {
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
