// Cookie import and Set-Cookie. An imported jar is always usable; the Cookie header made from it
// imports back to the same jar; a failure is one of the import's own texts. A Set-Cookie header
// changes at most the one cookie it names and never leaves the jar unusable.
#include <array>

#include "base/text.hpp"
#include "fuzz.hpp"
#include "market/mtop/mtop.hpp"

namespace {

constexpr std::array<std::string_view, 7> kImportErrors{
    "Cookie 内容过长",    "Cookie JSON 格式错误", "Cookie 缺少 name", "Cookie 缺少 value",
    "Cookie 格式错误",    "Cookie 包含无效字段",
    "缺少 unb、cookie2 或 _m_h5_tk，请完成官方网页登录",
};

bool is_import_error(std::string_view text) {
  for (auto e : kImportErrors)
    if (text == e) return true;
  return false;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The rules of a usable jar, read straight off the import's failure table.
bool usable(const mtop::CookieJar& jar) {
  for (const auto& [name, value] : jar) {
    if (name.empty()) return false;
    for (char c : name)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
        return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto c = static_cast<unsigned char>(value[i]);
      if (c < 0x20 || c == 0x7F || c == ';') return false;
      // U+0080..U+009F
      if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F &&
          static_cast<unsigned char>(value[i + 1]) >= 0x80)
        return false;
    }
  }
  auto has = [&](const char* name) {
    auto it = jar.find(name);
    return it != jar.end() && !it->second.empty();
  };
  return has("cookie2") && has("_m_h5_tk") && jar.count("unb") && all_digits(jar.at("unb"));
}

bool trimmed(std::string_view s) { return base::trim(s) == s; }

}  // namespace

FUZZ_TARGET(cookies) {
  auto jar = mtop::parse_cookie_import(input);
  if (!jar.ok()) {
    FUZZ_CHECK(is_import_error(jar.error()));
    FUZZ_CHECK((input.size() > 64000) == (jar.error() == "Cookie 内容过长"));
  } else {
    FUZZ_CHECK(input.size() <= 64000);
    FUZZ_CHECK(usable(*jar));
    FUZZ_CHECK(mtop::validate_cookies(*jar).ok());
    // The header form of the jar reads back the same, as long as no value has surrounding white
    // space (the header form trims it, the JSON form keeps it).
    bool plain_values = true;
    for (const auto& [name, value] : *jar) plain_values = plain_values && trimmed(value);
    if (plain_values) {
      auto again = mtop::parse_cookie_import(mtop::cookie_header(*jar));
      FUZZ_CHECK(again.ok() && *again == *jar);
    }
  }

  // The input as a Set-Cookie header on a usable jar.
  const mtop::CookieJar before{{"_m_h5_tk", "tok_1"}, {"cookie2", "c2"}, {"unb", "42"}, {"t", "x"}};
  mtop::CookieJar after = before;
  mtop::apply_set_cookie(after, input);
  FUZZ_CHECK(mtop::validate_cookies(after).ok());
  std::size_t changed = 0;
  for (const auto& [name, value] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != value) ++changed;
  }
  for (const auto& [name, value] : after)
    if (!before.count(name)) ++changed;
  FUZZ_CHECK(changed <= 1);
  // A cookie that was set holds the header's first value, trimmed.
  for (const auto& [name, value] : after) {
    auto it = before.find(name);
    if (it != before.end() && it->second == value) continue;
    const std::string_view first = input.substr(0, input.find(';'));
    const auto eq = first.find('=');
    FUZZ_CHECK(eq != std::string_view::npos);
    FUZZ_CHECK(base::trim(first.substr(0, eq)) == name);
    FUZZ_CHECK(base::trim(first.substr(eq + 1)) == value);
  }
}
