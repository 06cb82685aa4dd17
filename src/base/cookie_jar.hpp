#pragma once
// A marketplace shop's cookie jar: cookie name -> value, in ascending byte order of the names.
// One type for all who hold one: the gateway client (mtop::CookieJar), the credential rows of the
// store (store::Cookies) and the older keyring items.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using CookieJar = std::map<std::string, std::string>;

// A JSON object text whose members are all strings (a stored jar, an older keyring item) as a
// jar; none for any other text.
std::optional<CookieJar> parse_string_object(std::string_view text);

}  // namespace base
