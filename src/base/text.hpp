#pragma once
// Small text helpers every module uses to read request payloads.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace base {

// The member `key` of an object when it is a JSON string, unchanged; otherwise the empty text.
std::string_view json_text(const json& value, std::string_view key);

// `json_text` trimmed of Unicode White_Space; 1..limit UTF-8 bytes, else
// "{key} 不能为空且不能超过 {limit} 字节".
Result<std::string> required_text(const json& value, std::string_view key, std::size_t limit);

// Removes every character with the Unicode White_Space property from both ends. Invalid UTF-8 is
// left as it is (never treated as space).
std::string_view trim(std::string_view text);

// True when the text is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that does not split a UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Number of Unicode characters of a valid UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The first `n` characters of a UTF-8 text (all of it when it has fewer); never cuts inside a
// character.
std::string_view utf8_first_chars(std::string_view text, std::size_t n);

// Bytes as text for the page: every byte that does not start a well-formed UTF-8 character
// becomes U+FFFD, the rest is kept.
std::string utf8_replace_invalid(std::string_view bytes);

}  // namespace base
