// Cookie validation and the import of pasted cookie texts.
#include "base/text.hpp"
#include "base/ascii.hpp"
#include "market/mtop/mtop.hpp"

namespace mtop {
namespace {

// parse_cookie_import refuses pasted texts longer than this many bytes before any parsing.
constexpr std::size_t kImportLimit = 64000;

using base::all_digits;

bool nonempty_member(const CookieJar& jar, const std::string& name) {
  auto it = jar.find(name);
  return it != jar.end() && !it->second.empty();
}

// Does `domain` (leading dots removed) belong to the marketplace's web domain?
bool marketplace_domain(std::string_view domain, std::string_view web_domain) {
  while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
  if (domain.empty() || domain == web_domain) return true;
  return domain.size() > web_domain.size() && domain.substr(domain.size() - web_domain.size()) == web_domain &&
         domain[domain.size() - web_domain.size() - 1] == '.';
}

base::Result<CookieJar> parse_json_form(std::string_view text, const Config& config) {
  auto parsed = base::parse(text);
  if (!parsed.ok() || !parsed->is_array()) return base::fail("Cookie JSON 格式错误");
  CookieJar jar;
  for (const auto& element : *parsed) {
    std::string_view domain;
    if (const base::json* d = base::member(element, "domain"); d && d->is_string())
      domain = d->get_ref<const std::string&>();
    // Cookies of other sites are skipped without error. A marketplace cookie without a string name
    // or value fails the whole import, and a later duplicate name overwrites an earlier one.
    if (!marketplace_domain(domain, config.web_domain)) continue;
    const base::json* name = base::member(element, "name");
    if (!name || !name->is_string()) return base::fail("Cookie 缺少 name");
    const base::json* value = base::member(element, "value");
    if (!value || !value->is_string()) return base::fail("Cookie 缺少 value");
    jar.insert_or_assign(name->get<std::string>(), value->get<std::string>());
  }
  return jar;
}

// Splits on ";" and then on the first "=", trimming both sides, so "a=1; b = x=y ;" gives a=1 and
// b="x=y". Empty pieces are skipped, and a piece without "=" fails the import.
base::Result<CookieJar> parse_header_form(std::string_view text) {
  CookieJar jar;
  while (true) {
    auto semi = text.find(';');
    std::string_view piece = base::trim(text.substr(0, semi));
    if (!piece.empty()) {
      auto eq = piece.find('=');
      if (eq == std::string_view::npos) return base::fail("Cookie 格式错误");
      jar.insert_or_assign(std::string(base::trim(piece.substr(0, eq))), std::string(base::trim(piece.substr(eq + 1))));
    }
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return jar;
}

}  // namespace

bool valid_cookie_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool valid_cookie_value(std::string_view value) {
  // Undecodable bytes are refused as well: such a jar could never be written out as JSON.
  if (!base::valid_utf8(value)) return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // Control bytes, ";" and DEL are refused byte by byte; a ";" would split the Cookie header
    // that cookie_header builds from the jar.
    if (c < 0x20 || c == ';' || c == 0x7F) return false;
    // U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < value.size()) {
      unsigned char d = static_cast<unsigned char>(value[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return false;
    }
  }
  return true;
}

base::Status validate_cookies(const CookieJar& jar) {
  for (const auto& [name, value] : jar) {
    if (!valid_cookie_name(name) || !valid_cookie_value(value)) return base::fail(std::string(kCookieInvalidField));
  }
  // Runs only after every entry passes the name and value checks. `unb` must exist and be all
  // digits, and cookie2 and _m_h5_tk must be non-empty; any miss gives the single kCookieMissing
  // text.
  auto unb = jar.find("unb");
  if (unb == jar.end() || !all_digits(unb->second) || !nonempty_member(jar, "cookie2") ||
      !nonempty_member(jar, "_m_h5_tk"))
    return base::fail(std::string(kCookieMissing));
  return base::ok();
}

base::Result<CookieJar> parse_cookie_import(std::string_view text, const Config& config) {
  if (text.size() > kImportLimit) return base::fail("Cookie 内容过长");
  std::string_view trimmed = base::trim(text);
  // The form is chosen on the trimmed text: a leading "[" selects the JSON array form, and
  // anything else selects the header form, which trims its own pieces.
  auto jar = (!trimmed.empty() && trimmed.front() == '[') ? parse_json_form(trimmed, config) : parse_header_form(text);
  if (!jar.ok()) return jar;
  BASE_TRY(validate_cookies(*jar));
  return jar;
}

}  // namespace mtop
