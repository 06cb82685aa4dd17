// Money: a yuan text is read as an exact decimal and rounded to fen, never through a binary
// double; a fen value (an integer or a text of digits) wins when it is usable.
#include "base/json.hpp"
#include "fuzz.hpp"
#include "market/normalize.hpp"

namespace {

// The text with every yen sign (U+00A5, U+FFE5) and "," removed.
std::string without_marks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',') continue;
    if (text.substr(i).starts_with("\xC2\xA5")) {
      i += 1;
      continue;
    }
    if (text.substr(i).starts_with("\xEF\xBF\xA5")) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

base::json as_json(std::optional<std::int64_t> fen) { return fen ? base::json(*fen) : base::json(nullptr); }

}  // namespace

FUZZ_TARGET(money) {
  FUZZ_CHECK(normalize::yuan_text_fen(input) == fuzz::exact_yuan_fen(input));
  // JSON strings are UTF-8: only such texts reach the yuan paths.
  if (!fuzz::utf8(input)) return;
  const std::string text(input);

  // As a yuan text under a yuan path, with no fen value.
  const base::json yuan{{"price", text}};
  const base::json expected_yuan = as_json(fuzz::exact_yuan_fen(without_marks(text)));
  FUZZ_CHECK(normalize::money_fen(yuan, {"priceFen"}, {"price"}) == expected_yuan);

  // As a fen text: a non-negative integer that fits wins; anything else falls to the yuan path.
  const base::json fen{{"priceFen", text}, {"price", "1.005"}};
  const auto digits = fuzz::exact_signed_digits(text);
  const base::json expected_fen = digits && *digits >= 0 ? base::json(*digits) : base::json(101);
  FUZZ_CHECK(normalize::money_fen(fen, {"priceFen"}, {"price"}) == expected_fen);

  // As JSON: a number under a yuan path is read in the form the JSON writer gives it.
  auto parsed = base::parse(input);
  if (!parsed.ok() || !parsed->is_number()) return;
  const base::json number{{"price", *parsed}};
  const base::json result = normalize::money_fen(number, {"priceFen"}, {"price"});
  FUZZ_CHECK(result == as_json(fuzz::exact_yuan_fen(parsed->dump())));
  FUZZ_CHECK(result.is_null() || (result.is_number_integer() && result.get<std::int64_t>() >= 0));
}
