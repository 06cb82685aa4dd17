#include "base/json_written.hpp"

#include "base/memory.hpp"

#include <cassert>
#include <cstddef>
#include <utility>

namespace base {
namespace {

// The subtype that marks a binary value as a JSON text written already.
constexpr std::uint64_t kWrittenSubtype = 0x4A534F4E;  // "JSON"

// The end of the written value that begins at `at` (compact JSON: no white space to skip).
std::size_t skip_written_value(const std::vector<std::uint8_t>& t, std::size_t at) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = at; i < t.size(); ++i) {
    const std::uint8_t c = t[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return i;
      if (--depth == 0) return i + 1;
    } else if (depth == 0 && c == ',') {
      return i;
    }
  }
  return t.size();
}

// Room left after a written object for a member spliced in later (add_written_member), so that it
// moves the bytes after it in place rather than copying the whole text into a new block.
constexpr std::size_t kSpliceRoom = 4096;

}  // namespace

// Iterators of `char` into a vector of bytes would copy them one at a time.
void append_bytes(std::vector<std::uint8_t>& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  out.insert(out.end(), bytes, bytes + text.size());
}

ObjectWriter::ObjectWriter(std::size_t expected) {
  out_.reserve(expected + kSpliceRoom);
  advise_large_pages(out_.data(), out_.capacity());
  out_.push_back('{');
}

std::vector<std::uint8_t>& ObjectWriter::member(std::string_view key) {
  if (out_.size() > 1) {
    if (key <= std::string_view(last_key_)) in_order_ = false;
    assert(in_order_ && "ObjectWriter: a member's key does not sort after the one before");
    out_.push_back(',');
  }
  last_key_ = std::string(key);
  // Keys are the writer's own names, written the way dump writes them.
  append_bytes(out_, dump(json(key)).value_or("\"\""));
  out_.push_back(':');
  return out_;
}

void ObjectWriter::member_text(std::string_view key, std::string_view value_text) {
  append_bytes(member(key), value_text);
}

Status ObjectWriter::member_value(std::string_view key, const json& value) {
  BASE_ASSIGN_OR_RETURN(std::string text, dump(value));
  member_text(key, text);
  return ok();
}

Result<json> ObjectWriter::finish() && {
  if (!in_order_) return fail(kKeysOutOfOrder);
  out_.push_back('}');
  return written_json(std::move(out_));
}

json written_json(std::vector<std::uint8_t> text) { return json::binary(std::move(text), kWrittenSubtype); }

const std::vector<std::uint8_t>* written_text(const json& value) {
  if (!value.is_binary()) return nullptr;
  const json::binary_t& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenSubtype) return nullptr;
  return &bytes;
}

std::vector<std::uint8_t>* written_text(json& value) {
  return const_cast<std::vector<std::uint8_t>*>(written_text(std::as_const(value)));
}

Result<json> settled(json value) {
  const std::vector<std::uint8_t>* text = written_text(value);
  if (text == nullptr) return value;
  return parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

void ObjectText::set_text(std::string_view key, std::string value_text) {
  auto at = members_.find(key);
  if (at == members_.end()) {
    members_.emplace(std::string(key), std::move(value_text));
  } else {
    at->second = std::move(value_text);
  }
}

Status ObjectText::set(std::string_view key, const json& value) {
  BASE_ASSIGN_OR_RETURN(std::string text, dump(value));
  set_text(key, std::move(text));
  return ok();
}

json ObjectText::finish() && {
  std::vector<std::string> keys;
  std::size_t size = 2;
  for (const auto& [key, text] : members_) {
    // Keys are the writer's own names, written the way dump writes them.
    keys.push_back(dump(json(key)).value_or("\"\""));
    size += keys.back().size() + 2 + text.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(size + kSpliceRoom);
  auto append = [&out](std::string_view s) { append_bytes(out, s); };
  out.push_back('{');
  std::size_t i = 0;
  for (auto& [key, text] : members_) {
    if (i > 0) out.push_back(',');
    append(keys[i++]);
    out.push_back(':');
    append(text);
    std::string().swap(text);  // each member's text goes as soon as it is copied
  }
  out.push_back('}');
  members_.clear();
  return written_json(std::move(out));
}

Status add_written_member(json& object, std::string_view key, const json& value) {
  std::vector<std::uint8_t>* t = written_text(object);
  if (t == nullptr || t->size() < 2 || t->front() != '{' || t->back() != '}') return fail("JSON 格式无效");
  BASE_ASSIGN_OR_RETURN(std::string key_text, dump(json(key)));
  BASE_ASSIGN_OR_RETURN(std::string value_text, dump(value));
  // Walk the members in order to the first whose key sorts after `key`, or equals it.
  const std::size_t close = t->size() - 1;
  std::size_t at = 1;
  std::size_t replace_end = 0;
  while (at < close) {
    const std::size_t key_end = skip_written_value(*t, at);
    BASE_ASSIGN_OR_RETURN(json name, parse(std::string_view(reinterpret_cast<const char*>(t->data()) + at,
                                                             key_end - at)));
    if (!name.is_string() || key_end >= close) return fail("JSON 格式无效");
    const std::size_t value_end = skip_written_value(*t, key_end + 1);
    const std::string& existing = name.get_ref<const std::string&>();
    if (existing == key) {
      replace_end = value_end;
      break;
    }
    if (key < std::string_view(existing)) break;
    at = value_end + 1;  // past the comma, or past the closing brace after the last member
  }
  if (at > close) at = close;
  std::string member = key_text + ":" + value_text;
  if (replace_end != 0) {
    t->erase(t->begin() + static_cast<std::ptrdiff_t>(at), t->begin() + static_cast<std::ptrdiff_t>(replace_end));
  } else if (t->size() > 2) {
    if (at == close) {
      member.insert(member.begin(), ',');  // after the last member
    } else {
      member.push_back(',');  // before the member at `at`
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(member.data());
  t->insert(t->begin() + static_cast<std::ptrdiff_t>(at), bytes, bytes + member.size());
  return ok();
}

}  // namespace base
