#pragma once
// Record bodies written as text by bulk writers that skip building JSON objects: the bytes must be
// those base::dump gives for the same values.
#include <string>
#include <string_view>

namespace store {

// Appends `value` as a JSON string the way the store writes records: quote, backslash and control
// characters escaped (the short escapes where JSON has them, else \u00xx), every other byte as it
// is, UTF-8 included. The caller answers for `value` being valid UTF-8.
void append_json_text(std::string& out, std::string_view value);

}  // namespace store
