#include "store/record_text.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <forward_list>
#include <cmath>
#include <cstdint>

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

// Whether any of eight bytes (one machine word, in memory order) ends a plain run of a string: a
// quote, a backslash, a control character or a byte of a multi-byte sequence; and where the first
// such byte is. The word tests find the lowest such byte exactly (a byte above a match may match
// falsely, which only makes the byte loop look at it).
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
inline std::uint64_t zero_bytes(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
inline std::uint64_t special_bytes(std::uint64_t w) {
  return zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHighs) |
         (w & kHighs);
}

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
      case '"': return string(nullptr, nullptr);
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
    // The key before, as its text: the bytes in the body, or for a key with an escape its decoded
    // text, kept where it does not move while the object is read.
    std::string_view before;
    bool first = true;
    for (;;) {
      if (p_ == end_ || *p_ != '"') return false;
      std::string_view key;
      bool escaped = false;
      if (!string(&key, &escaped)) return false;
      if (escaped) key = decoded_keys_.emplace_front(decode(key));
      // Strictly ascending bytes (compared as unsigned char), as the writer orders keys.
      if (!first && !(before < key)) return false;
      first = false;
      before = key;
      if (p_ == end_ || *p_++ != ':') return false;
      if (depth == 1 && owner_ != nullptr && key == owner_key_ && p_ != end_ && *p_ == '"') {
        std::string_view raw;
        if (!string(&raw, &escaped)) return false;
        *owner_ = escaped ? decode(raw) : std::string(raw);
      } else if (!value(depth)) {
        return false;
      }
      if (p_ == end_) return false;
      if (*p_ == '}') return ++p_, true;
      if (*p_++ != ',') return false;
    }
  }

  // A string. With `raw`, its bytes between the quotes; with `escaped`, whether it holds an escape.
  bool string(std::string_view* raw, bool* escaped) {
    ++p_;
    const char* start = p_;
    bool any_escape = false;
    for (;;) {
      // Plain bytes a word at a time, up to the first that needs a look of its own; the last few
      // one by one.
      while (end_ - p_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p_, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        const std::uint64_t special = special_bytes(w);
        if (special != 0) {
          p_ += std::countr_zero(special) / 8;
          break;
        }
        p_ += 8;
      }
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (raw) *raw = std::string_view(start, p_ - start);
        if (escaped) *escaped = any_escape;
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        // A run of multi-byte sequences (Chinese text) is read sequence after sequence.
        do {
          if (!utf8()) return false;
        } while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x80);
        continue;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!escape()) return false;
        any_escape = true;
        continue;
      }
      ++p_;
    }
  }

  // The escape at p_ (a backslash), if the writer uses it; p_ then after it.
  bool escape() {
    if (end_ - p_ < 2) return false;
    switch (p_[1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        p_ += 2;
        return true;
      case 'u': {
        if (end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || (p_[4] != '0' && p_[4] != '1')) return false;
        const int digit = hex_digit(p_[5]);
        if (digit < 0) return false;
        const char out = static_cast<char>((p_[4] - '0') * 16 + digit);
        if (out == '\b' || out == '\f' || out == '\n' || out == '\r' || out == '\t') return false;
        p_ += 6;
        return true;
      }
      default:
        return false;
    }
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // The text of string bytes whose escapes string() has checked.
  static std::string decode(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        out.push_back(raw[i]);
        continue;
      }
      switch (raw[++i]) {
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
          out.push_back(static_cast<char>((raw[i + 3] - '0') * 16 + hex_digit(raw[i + 4])));
          i += 4;
          break;
        default: out.push_back(raw[i]); break;  // the quote or the backslash
      }
    }
    return out;
  }

  // One UTF-8 sequence of a scalar value (no overlong forms, no surrogates, at most U+10FFFF).
  bool utf8() {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const auto left = end_ - p_;
    auto cont = [&](int i, unsigned lo = 0x80, unsigned hi = 0xBF) { return i < left && s[i] >= lo && s[i] <= hi; };
    const unsigned c = s[0];
    int n = 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      n = cont(1) && cont(2) ? 3 : 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = cont(1) ? 2 : 0;
    } else if (c == 0xE0) {
      n = cont(1, 0xA0) && cont(2) ? 3 : 0;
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
      // Beyond the 64-bit range the reader makes it a floating-point number, written otherwise;
      // up to 18 digits always fit.
      if (digits.size() <= 18) return true;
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
  // The decoded text of every key read with an escape (rare), where a view of it stays valid.
  std::forward_list<std::string> decoded_keys_;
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
