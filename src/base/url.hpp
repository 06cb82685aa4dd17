#pragma once
// A deliberately strict URL reader for the policies that judge where a web view may go. It
// splits the forms a browser hands us (scheme, authority, path, query, fragment) and refuses
// every text a browser might read differently from a plain split: white space or control bytes,
// a backslash or percent sign before the path, non-ASCII or odd host characters, and web
// schemes written without "//". A policy that gets nothing back blocks, so the host it judges is
// always the host the web view would load.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Url {
  std::string scheme;  // lowercase, without ':'
  bool has_authority = false;
  std::string userinfo;  // as written
  std::string host;      // lowercase; an IPv6 literal keeps its brackets
  std::optional<std::uint16_t> port;
  std::string path;      // as written
  std::string query;     // without '?'
  std::string fragment;  // without '#'
};

std::optional<Url> parse_url(std::string_view text);

}  // namespace base

namespace base {

// The URL written back in the normalised form browsers serialise for a special scheme: the
// default port dropped, an empty path as "/", "." and ".." path segments resolved, and the bytes
// that may not stand in a path, query or fragment (quotes, angle brackets, non-ASCII ...)
// percent-encoded. For URLs with an authority.
std::string serialize_url(const Url& url);

// A link that may be handed to the system browser: an absolute https URL with a host and without
// user name or password, in its serialised form; nothing for any other text.
std::optional<std::string> openable_https_link(std::string_view text);

}  // namespace base
