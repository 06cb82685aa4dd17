/*
 * Turns a JSON object whose members are all strings into a CookieJar, and turns any other text
 * into nothing.
 */
#include "base/cookie_jar.hpp"

#include "base/json.hpp"

namespace base {

std::optional<CookieJar> parse_string_object(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  CookieJar out;
  for (auto& [name, value] : parsed->items()) {
    // A single member that is not a string rejects the whole text, so a partial jar is never
    // returned.
    if (!value.is_string()) return std::nullopt;
    out.emplace(name, value.get<std::string>());
  }
  return out;
}

}  // namespace base
