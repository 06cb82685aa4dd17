#include "store/record_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/json.hpp"

namespace store {

void append_json_text(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet appended
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value, run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(value, run, value.size() - run);
  out += '"';
}

namespace {

// One pass over a body; every method returns false at the first byte that is not the stored form.
class StoredForm {
 public:
  explicit StoredForm(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool whole(std::string_view owner_key, std::string* owner) {
    owner_key_ = owner_key;
    owner_ = owner;
    return value(0) && p_ == end_;
  }

 private:
  bool value(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return word("true");
      case 'f': return word("false");
      case 'n': return word("null");
      default: return number();
    }
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  bool array(int depth) {
    if (depth > base::kMaxJsonDepth) return false;
    ++p_;
    if (p_ != end_ && *p_ == ']') return ++p_, true;
    for (;;) {
      if (!value(depth)) return false;
      if (p_ == end_) return false;
      if (*p_ == ']') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }

  bool object(int depth) {
    if (depth > base::kMaxJsonDepth) return false;
    ++p_;
    if (p_ != end_ && *p_ == '}') return ++p_, true;
    // Per level the key last read, and one spare: a nested value may grow the list, so entries
    // are found by index each time, never held by reference across a value.
    if (keys_.size() < static_cast<std::size_t>(depth) + 1) keys_.resize(depth + 1);
    bool first = true;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      if (!first) keys_[0].swap(keys_[depth]);
      if (!string(&keys_[depth])) return false;
      // Strictly ascending bytes (std::string compares as unsigned char), as the writer orders keys.
      if (!first && !(keys_[0] < keys_[depth])) return false;
      first = false;
      if (p_ == end_ || *p_++ != ':') return false;
      if (depth == 1 && owner_ != nullptr && keys_[depth] == owner_key_ && p_ != end_ && *p_ == '"') {
        if (!string(owner_)) return false;
      } else if (!value(depth)) {
        return false;
      }
      if (p_ == end_) return false;
      if (*p_ == '}') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }

  // A string; its decoded bytes go to `decoded` when given.
  bool string(std::string* decoded) {
    if (decoded) decoded->clear();
    ++p_;
    const char* run = p_;
    for (;;) {
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (decoded) decoded->append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c >= 0x80) {
        if (!utf8()) return false;
        continue;
      }
      // An escape: only those the writer uses.
      if (decoded) decoded->append(run, p_);
      if (end_ - p_ < 2) return false;
      char out = 0;
      switch (p_[1]) {
        case '"': out = '"'; break;
        case '\\': out = '\\'; break;
        case 'b': out = '\b'; break;
        case 'f': out = '\f'; break;
        case 'n': out = '\n'; break;
        case 'r': out = '\r'; break;
        case 't': out = '\t'; break;
        case 'u': {
          if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || (p_[4] != '0' && p_[4] != '1')) return false;
          const char low = p_[5];
          int digit = 0;
          if (low >= '0' && low <= '9') {
            digit = low - '0';
          } else if (low >= 'a' && low <= 'f') {
            digit = low - 'a' + 10;
          } else {
            return false;
          }
          out = static_cast<char>((p_[4] - '0') * 16 + digit);
          if (out == '\b' || out == '\f' || out == '\n' || out == '\r' || out == '\t') return false;
          p_ += 4;
          break;
        }
        default: return false;
      }
      if (decoded) decoded->push_back(out);
      p_ += 2;
      run = p_;
    }
  }

  // One UTF-8 sequence of a scalar value (no overlong forms, no surrogates, at most U+10FFFF).
  bool utf8() {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const auto left = end_ - p_;
    auto cont = [&](int i, unsigned lo = 0x80, unsigned hi = 0xBF) { return i < left && s[i] >= lo && s[i] <= hi; };
    const unsigned c = s[0];
    int n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      n = cont(1) ? 2 : 0;
    } else if (c == 0xE0) {
      n = cont(1, 0xA0) && cont(2) ? 3 : 0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      n = cont(1) && cont(2) ? 3 : 0;
    } else if (c == 0xED) {
      n = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    } else if (c == 0xF0) {
      n = cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    } else if (c >= 0xF1 && c <= 0xF3) {
      n = cont(1) && cont(2) && cont(3) ? 4 : 0;
    } else if (c == 0xF4) {
      n = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    }
    p_ += n;
    return n > 0;
  }

  bool number() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    const bool integer = p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    if (integer) {
      const std::string_view digits(start, p_ - start);
      if (digits == "-0") return false;  // read as the integer 0, written "0"
      // Beyond the 64-bit range the reader makes it a floating-point number, written otherwise.
      if (*start == '-') {
        std::int64_t v = 0;
        return std::from_chars(start, p_, v).ec == std::errc();
      }
      std::uint64_t v = 0;
      return std::from_chars(start, p_, v).ec == std::errc();
    }
    // A floating-point number is in the stored form when writing what it reads gives it back.
    while (p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' ||
                          *p_ == '-')) {
      ++p_;
    }
    double v = 0;
    const auto read = std::from_chars(start, p_, v);
    if (read.ec != std::errc() || read.ptr != p_ || !std::isfinite(v)) return false;
    char buffer[64];
    char* written = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string_view(buffer, written - buffer) == std::string_view(start, p_ - start);
  }

  const char* p_;
  const char* end_;
  std::string_view owner_key_;
  std::string* owner_ = nullptr;
  std::vector<std::string> keys_;  // [level]: the key last read there; [0]: the one before
};

}  // namespace

bool in_stored_form(std::string_view body, std::string_view owner_key, std::string* owner) {
  if (owner != nullptr) owner->clear();
  StoredForm form(body);
  const bool stored = form.whole(owner_key, owner);
  if (!stored && owner != nullptr) owner->clear();
  return stored;
}

}  // namespace store
