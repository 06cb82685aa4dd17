#include "base/text.hpp"

#include <cstdint>
#include <optional>

namespace base {
namespace {

// Decodes one well-formed UTF-8 character at `i`; returns the code point and advances `i`.
std::optional<char32_t> decode_at(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) { ++i; return c; }
  std::size_t n;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; min = 0x80; }
  else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; min = 0x800; }
  else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; min = 0x10000; }
  else return std::nullopt;
  if (i + n >= s.size()) return std::nullopt;
  for (std::size_t k = 1; k <= n; ++k) {
    unsigned char d = byte(i + k);
    if ((d & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  i += n + 1;
  return cp;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Byte length of the white-space character ending at `end`, or 0.
std::size_t trailing_space(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    std::size_t i = end - len;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    std::size_t j = i;
    auto cp = decode_at(s.substr(0, end), j);
    if (cp && j == end && is_white_space(*cp)) return len;
    return 0;
  }
  return 0;
}

}  // namespace

std::string_view json_text(const json& value, std::string_view key) {
  const json* m = member(value, key);
  if (!m || !m->is_string()) return {};
  return m->get_ref<const std::string&>();
}

// Bytes that settle an end of a text without decoding, since no White_Space character begins or
// ends with them: printable ASCII; as a first byte, a lead byte other than C2, E1, E2 and E3; as a
// last byte, a continuation byte other than the last bytes of the multi-byte White_Space
// characters (80 to 8A, 9F, A0, A8, A9, AF). Bulk imports trim thousands of texts.
bool plain_first(unsigned char c) { return (c > 0x20 && c < 0x80) || (c >= 0xC3 && (c < 0xE1 || c > 0xE3)); }
bool plain_last(unsigned char c) {
  if (c > 0x20 && c < 0x80) return true;
  if (c < 0x80 || c > 0xBF) return false;
  return !(c <= 0x8A || c == 0x9F || c == 0xA0 || c == 0xA8 || c == 0xA9 || c == 0xAF);
}

std::string_view trim(std::string_view text) {
  if (text.empty()) return text;
  if (plain_first(static_cast<unsigned char>(text.front())) && plain_last(static_cast<unsigned char>(text.back()))) {
    return text;
  }
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t j = begin;
    auto cp = decode_at(text, j);
    if (!cp || !is_white_space(*cp)) break;
    begin = j;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t len = trailing_space(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

Result<std::string> required_text(const json& value, std::string_view key, std::size_t limit) {
  std::string_view t = trim(json_text(value, key));
  if (t.empty() || t.size() > limit) {
    return fail(std::string(key) + " 不能为空且不能超过 " + std::to_string(limit) + " 字节");
  }
  return std::string(t);
}

bool valid_utf8(std::string_view text) {
  // Bulk texts pass through here on their way to the store, so the common cases are taken
  // without decoding: ASCII, and the three-byte characters that can be neither overlong nor
  // surrogates (lead bytes E1 to EC, EE and EF).
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xE1 && c != 0xED && c <= 0xEF && i + 2 < text.size() && continuation(i + 1) &&
               continuation(i + 2)) {
      i += 3;
    } else if (!decode_at(text, i)) {
      return false;
    }
  }
  return true;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view utf8_first_chars(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == n) return text.substr(0, i);
  }
  return text;
}

std::string utf8_replace_invalid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t i = 0;
    if (decode_at(bytes, i)) {
      out.append(bytes.substr(0, i));
    } else {
      out.append("\xEF\xBF\xBD");
      i = 1;
    }
    bytes.remove_prefix(i);
  }
  return out;
}

}  // namespace base
