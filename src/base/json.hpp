#pragma once
// JSON conventions: nlohmann::json keeps object keys in byte order, which is how every object the
// core stores or returns is written. Only fixed event payloads use ordered_json.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace base {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Compact text with keys in byte order. Invalid UTF-8 in any string is refused with a clear text
// rather than an exception.
Result<std::string> dump(const json& value);
Result<std::string> dump(const ordered_json& value);

// Deepest nesting of arrays and objects that parse accepts. Copying, writing and comparing a
// value recurse once per level, so a text nested tens of thousands deep would overflow the stack
// long after it parsed; real answers stay within a few dozen levels.
inline constexpr int kMaxJsonDepth = 512;

// The one reader of JSON texts, for everything that comes from outside (gateway and IM answers,
// stored bodies, bridge messages): a complete JSON text, nested at most kMaxJsonDepth deep.
// Trailing garbage (after a NUL byte too), invalid UTF-8 and deeper nesting are errors; callers
// answer with their own parse-failure text.
Result<json> parse(std::string_view text);
// As `parse`, and a name given twice in any one object is an error too (plain parsing keeps the
// last one, so a peer's answer could say two things and be read as one).
Result<json> parse_unique_keys(std::string_view text);

// Reads `text` as `parse` does (the same texts fail, with the same errors) without building the
// value, and gives what int_member would read at `path` of the parsed value: the member path[0] of
// the top object, its member path[1], and so on, the last one an integer that fits in int64.
// Nothing when a step is missing or not an object, or the last value is not such an integer. A
// name given twice counts as parsing keeps it: the last one. For a large answer of which one
// number is wanted.
Result<std::optional<std::int64_t>> int_at(std::string_view text, std::initializer_list<std::string_view> path);

// Strict integer readers: a JSON integer that fits in int64 (1 is an integer, 1.0 is not).
std::optional<std::int64_t> as_int64(const json& value);
// The member `key` of an object, read as above; nothing for a missing or non-integer member.
std::optional<std::int64_t> int_member(const json& object, std::string_view key);
// A non-negative integer member that fits in uint64.
std::optional<std::uint64_t> uint_member(const json& object, std::string_view key);
// A boolean member, or nothing.
std::optional<bool> bool_member(const json& object, std::string_view key);

// Structural equality: the same type and an equal value, objects by their key sets and values,
// arrays element by element. Unlike json's operator==, an integer never equals a number written
// with a fraction or an exponent (1 and 1.0 differ); signed and unsigned integers compare by value.
bool json_equal(const json& a, const json& b);

// The member of an object or nullptr; never inserts.
const json* member(const json& object, std::string_view key);

}  // namespace base
