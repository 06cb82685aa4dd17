#pragma once
// JSON values written out already, and objects assembled from them.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace base {

// A JSON value written out already: its compact text with keys in byte order, the bytes `dump`
// gives. Large answers made from stored text travel as one, so nothing between the writer and the
// page bridge parses or writes them again. It is carried inside a json (a binary value of a
// subtype of its own) through code that hands answers on without reading them; `dump` gives its
// text, and `written_text` lets the bridge take the bytes without a copy. Whoever makes one
// answers for the bytes being such a text.
json written_json(std::vector<std::uint8_t> text);
// The bytes of a written value, or nullptr for any other value.
const std::vector<std::uint8_t>* written_text(const json& value);
std::vector<std::uint8_t>* written_text(json& value);
// The value a written value stands for, read back (tests and callers that must look inside);
// any other value unchanged.
Result<json> settled(json value);

// A JSON object assembled member by member from values written already, then finished as one
// written value: members in byte order of their keys, as `dump` orders them.
class ObjectText {
 public:
  // Sets the member to a value written already (compact JSON, keys in byte order).
  void set_text(std::string_view key, std::string value_text);
  // Sets the member to `value`, written here.
  Status set(std::string_view key, const json& value);
  // The whole object as a written value.
  json finish() &&;

 private:
  std::map<std::string, std::string, std::less<>> members_;
};

// What ObjectWriter::finish answers for members written out of key order.
inline constexpr const char* kKeysOutOfOrder = "内部错误：应答成员顺序有误";

// A JSON object written member by member, keys given in ascending byte order, straight into the
// bytes of the written value it becomes: a large answer is copied from where it is read once, into
// one block made large enough at the start (`expected` bytes), rather than assembled from pieces.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::size_t expected = 0);
  // Starts the member `key`, which must sort after the previous one; its value is then appended
  // to the returned bytes (compact JSON, keys in byte order).
  std::vector<std::uint8_t>& member(std::string_view key);
  // The member written from a value written already, or from `value`.
  void member_text(std::string_view key, std::string_view value_text);
  Status member_value(std::string_view key, const json& value);
  // The object as a written value. Keys out of order are a fault of the code that wrote them, not
  // of any input: debug builds stop at the member given out of order, and release builds fail
  // here with kKeysOutOfOrder.
  Result<json> finish() &&;

 private:
  std::vector<std::uint8_t> out_;
  std::string last_key_;
  bool in_order_ = true;
};

// Appends `text` to `out` in one block copy.
void append_bytes(std::vector<std::uint8_t>& out, std::string_view text);

// A written object with one member more (or one replaced), the member's text spliced in at its
// place in key order; `object` must be a written JSON object. Only the members before the new one
// are read.
Status add_written_member(json& object, std::string_view key, const json& value);

}  // namespace base
