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
