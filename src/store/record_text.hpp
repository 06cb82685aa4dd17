#pragma once
// Record bodies as text: the JSON text writer of the bulk writers that skip building JSON objects,
// and the reader that judges a stored body without building one. The stored form of a record is
// what base::dump writes: compact, object keys in ascending byte order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"
#include "store/stored_forms.hpp"

namespace store {

// Appends `value` as a JSON string the way the store writes records: quote, backslash and control
// characters escaped (the short escapes where JSON has them, else \u00xx), every other byte as it
// is, UTF-8 included. The caller answers for `value` being valid UTF-8.
void append_json_text(std::string& out, std::string_view value);

// True when `body` is exactly the text base::dump writes for the value base::parse reads from it:
// no white space; object keys in strictly ascending byte order (so none twice); strings of valid
// UTF-8 with only the escapes the writer uses; numbers as the writer prints them (integers of the
// 64-bit range without "-0", floating-point numbers in shortest round-trip form); nesting within
// base::kMaxJsonDepth. Such a body can be copied into an answer as it is. False for anything else,
// JSON or not: the caller then reads it with base::parse (whose error text it keeps) and writes it
// again with base::dump.
//
// When `owner_key` is not empty, `owner` receives the value of the body's top-level member of
// that name when the body is an object and that member is a string, and is cleared otherwise.
bool in_stored_form(std::string_view body, std::string_view owner_key = {}, std::string* owner = nullptr);

// The records of one shop: those whose body is an object with the member `key` holding the text
// `value` (shops are `id`, everything else `accountId`).
struct RecordOwner {
  std::string_view key;
  std::string_view value;
};
// True when `record` is an object whose member owner.key is the text owner.value.
bool owned_by(const base::json& record, const RecordOwner& owner);
// A stored body for an answer: when it belongs to `only` (always, without one), `prefix` and the
// body in the stored form are appended to `out` and the result is true. A body already in that
// form (store::in_stored_form) is copied as it is; any other is read and written again, and one
// that is not JSON fails with the reader's text. `Out` is std::string or the bytes of a written
// value (std::vector<std::uint8_t>).
template <class Out>
base::Result<bool> append_stored_body(std::string_view body, const RecordOwner* only, std::string_view prefix,
                                      Out& out);
// Every record of the kind (or only the owner's), in first-insertion order, appended to `out` as
// one JSON array in the stored form, the same bytes as writing list_records' values with
// base::dump (each body as append_stored_body gives it). With `rowids`, the records' rowids are
// appended to it as a JSON array in the same order. With `known` (a whole list, not one owner's:
// its history set by the caller), a body `known` found in the stored form under the same change
// number is copied without being read again, and `known` then holds what this list found. All or
// nothing: a body that is not JSON fails with the reader's text, and `out` is then left with part
// of the list.
template <class Out>
base::Status append_record_list(Connection& conn, std::string_view kind, Out& out, const RecordOwner* only = nullptr,
                                std::string* rowids = nullptr, StoredForms* known = nullptr);

extern template base::Result<bool> append_stored_body(std::string_view, const RecordOwner*, std::string_view,
                                                      std::string&);
extern template base::Result<bool> append_stored_body(std::string_view, const RecordOwner*, std::string_view,
                                                      std::vector<std::uint8_t>&);
extern template base::Status append_record_list(Connection&, std::string_view, std::string&, const RecordOwner*,
                                                std::string*, StoredForms*);
extern template base::Status append_record_list(Connection&, std::string_view, std::vector<std::uint8_t>&,
                                                const RecordOwner*, std::string*, StoredForms*);

}  // namespace store
