#pragma once
// Normalisation of the marketplace's JSON into workspace records (module `normalize`). The same
// fact sits under different keys from API to API, so every field is read through a list of
// candidate paths tried in order. Everything here is pure: the input JSON, the account id and
// the clock go in, records come out, nothing is stored.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace normalize {

// Candidate paths: object keys joined by "."; a path never indexes into an array.
using Paths = std::initializer_list<std::string_view>;

// The marketplace's two image CDN domains. Only images served from one of them (or a subdomain)
// are ever stored or shown; the interface's content-security policy names the same two.
inline constexpr std::array<std::string_view, 2> kImageCdnDomains{"alicdn.com", "taobaocdn.com"};

// Built-in settings.
struct Config {
  std::array<std::string_view, 2> image_cdn_domains = kImageCdnDomains;
};

// The first candidate present with a non-null value (even an empty string or an unusable type
// decides), or nullptr.
const base::json* lookup_path(const base::json& value, Paths paths);
// The single path form, for callers that build paths at run time.
const base::json* lookup_one(const base::json& value, std::string_view path);

// The found value as text: a string unchanged, a number as the JSON writer writes it, anything
// else (or nothing) the empty text.
std::string text_at(const base::json& value, Paths paths);
// One value as text_at reads it.
std::string text_of(const base::json& value);
// The found value as a signed 64-bit integer: an integer number, or a text of an optional sign
// and ASCII digits that fits; anything else 0.
std::int64_t int_at(const base::json& value, Paths paths);

// A text of an optional "+" or "-" and one or more ASCII digits whose value fits int64; nothing
// for anything else (white space, other characters, a lone sign, overflow).
std::optional<std::int64_t> signed_digits(std::string_view text);

// Integer fen of a non-negative amount, or JSON null when nothing usable is found. A fen value (an
// integer, or a text of digits) wins; otherwise the yuan text (yen signs and thousands commas
// removed) is read as a plain decimal number and rounded exactly to fen, halves away from zero.
// Negative, non-finite and non-numeric amounts are never usable.
base::json money_fen(const base::json& value, Paths fen_paths, Paths yuan_paths);
// The yuan-text rule of money_fen on its own.
std::optional<std::int64_t> yuan_text_fen(std::string_view text);

// A cleaned https URL on an image CDN domain, or the empty text. Scheme-relative and plain-http
// URLs are upgraded; user info, ports, other hosts and odd characters are refused.
std::string sanitize_image_url(std::string_view text, const Config& config = Config{});
// The first usable image URL of an item-like object, or the empty text.
std::string item_image_url(const base::json& value, const Config& config = Config{});

// The workspace status of a marketplace order status text (numeric codes or descriptions).
std::string order_status(std::string_view raw);

// The records of a list answer. Kinds "items" and "sessions". Fails whole (no partial list) when
// the list is missing or an element has no id.
base::Result<std::vector<base::json>> normalize_list(std::string_view kind, std::string_view account_id,
                                                     const base::json& value, const Config& config = Config{});
// One order record of an order-detail answer.
base::Result<base::json> normalize_order(std::string_view account_id, std::string_view order_id,
                                         const base::json& value, const Config& config = Config{});

// The marketplace user number of a shop id: the id with every leading "live-" removed.
std::string_view own_user_number(std::string_view account_id);

}  // namespace normalize
