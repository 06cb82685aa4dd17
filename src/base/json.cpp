#include "base/json.hpp"

#include <limits>
#include <set>
#include <vector>

#include "base/json_written.hpp"

namespace base {
namespace {

template <class J>
Result<std::string> dump_impl(const J& value) {
  try {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return fail("JSON 文本含有无效的 UTF-8 字符");
  }
}

// True when no array or object of the text lies deeper than `limit`. Brackets inside strings do
// not count. On a text that is not JSON the count may go astray, but only past the point where the
// parser gives up anyway, so a text that parses is judged exactly.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

// What the library does not check itself: no JSON text holds a NUL byte (not even inside a
// string), but the library takes one for the end of the input and would accept whatever follows
// it; and nesting stays within kMaxJsonDepth.
Status check_outside_text(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("JSON 格式无效");
  if (!nesting_within(text, kMaxJsonDepth)) return fail("JSON 嵌套层数过多");
  return ok();
}

// The reader of int_at: follows the path through the events of the text, builds nothing.
class PathReader {
 public:
  explicit PathReader(std::initializer_list<std::string_view> path) : path_(path) {}

  std::optional<std::int64_t> found() const { return found_; }

  bool null() { return value(std::nullopt); }
  bool boolean(bool) { return value(std::nullopt); }
  bool number_integer(json::number_integer_t v) { return value(static_cast<std::int64_t>(v)); }
  bool number_unsigned(json::number_unsigned_t v) {
    if (v > static_cast<json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) return value(std::nullopt);
    return value(static_cast<std::int64_t>(v));
  }
  bool number_float(json::number_float_t, const json::string_t&) { return value(std::nullopt); }
  bool string(json::string_t&) { return value(std::nullopt); }
  bool binary(json::binary_t&) { return value(std::nullopt); }
  bool start_object(std::size_t) {
    const bool on = at_path();
    value(std::nullopt);
    open_.push_back(Open{on && open_.size() < path_.size(), false});
    return true;
  }
  bool key(json::string_t& name) {
    Open& top = open_.back();
    top.key_on_path = top.on_path && name == path_.begin()[open_.size() - 1];
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    value(std::nullopt);
    open_.push_back(Open{false, false});
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Open {
    bool on_path;      // an object at a place the path goes through
    bool key_on_path;  // its member being read is the path's next step
  };

  // Whether the value that starts now sits at a place on the path: the top, or the member named
  // by the path's step in an object on the path.
  bool at_path() const { return open_.empty() || open_.back().key_on_path; }

  // A value at a place on the path replaces whatever an earlier one under the same name held, as
  // parsing keeps the last; at the path's end it is the answer.
  bool value(std::optional<std::int64_t> v) {
    if (!at_path()) return true;
    found_ = open_.size() == path_.size() ? v : std::nullopt;
    return true;
  }

  std::initializer_list<std::string_view> path_;
  std::vector<Open> open_;
  std::optional<std::int64_t> found_;
};

}  // namespace

Result<std::string> dump(const json& value) {
  if (const std::vector<std::uint8_t>* text = written_text(value)) {
    return std::string(reinterpret_cast<const char*>(text->data()), text->size());
  }
  return dump_impl(value);
}
Result<std::string> dump(const ordered_json& value) { return dump_impl(value); }

Result<json> parse(std::string_view text) {
  BASE_TRY(check_outside_text(text));
  try {
    return json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception&) {
    return fail("JSON 格式无效");
  }
}

Result<std::optional<std::int64_t>> int_at(std::string_view text, std::initializer_list<std::string_view> path) {
  BASE_TRY(check_outside_text(text));
  PathReader reader(path);
  try {
    if (!json::sax_parse(text.begin(), text.end(), &reader)) return fail("JSON 格式无效");
  } catch (const nlohmann::json::exception&) {
    return fail("JSON 格式无效");
  }
  return reader.found();
}

Result<json> parse_unique_keys(std::string_view text) {
  BASE_TRY(check_outside_text(text));
  // One set of names per object that is open at the moment.
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  auto check = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::key:
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second) repeated = true;
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    json value = json::parse(text.begin(), text.end(), check);
    if (repeated) return fail("JSON 对象含有重复的键");
    return value;
  } catch (const nlohmann::json::exception&) {
    return fail("JSON 格式无效");
  }
}

std::optional<std::int64_t> as_int64(const json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> int_member(const json& object, std::string_view key) {
  const json* m = member(object, key);
  return m ? as_int64(*m) : std::nullopt;
}

std::optional<std::uint64_t> uint_member(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m) return std::nullopt;
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  return std::nullopt;
}

std::optional<bool> bool_member(const json& object, std::string_view key) {
  const json* m = member(object, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

bool json_equal(const json& a, const json& b) {
  const bool a_int = a.is_number_integer();
  const bool b_int = b.is_number_integer();
  if (a_int || b_int) {
    if (!a_int || !b_int) return false;
    // One of them may be unsigned: compare as integers, minding the sign.
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    std::optional<std::int64_t> x = as_int64(a);
    std::optional<std::int64_t> y = as_int64(b);
    return x && y && *x == *y;
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !json_equal(*ia, *ib)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace base
