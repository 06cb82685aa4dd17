#pragma once
// Result<T>: a value or a user-facing error. Every fallible operation of the core returns one; no
// exception crosses a module border. An error is its text, exactly as the user reads it, and a
// kind that callers branch on, so that no caller has to recognise a failure by its wording.
#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace base {

// The few failures that callers act on differently from any other. Everything else is `other`.
enum class ErrorKind : unsigned char {
  other,
  // No stored record under the key ("记录不存在").
  not_found,
  // The system keyring cannot be reached, or it answered with an error.
  keyring_unavailable,
  // The system keyring, or the item asked for, stays locked.
  keyring_locked,
  // The marketplace login of a shop is lost (texts beginning "AUTH:").
  auth,
  // The marketplace demands a manual check in its own window (texts beginning "RISK:").
  risk,
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::other;
};

inline Error fail(std::string text, ErrorKind kind = ErrorKind::other) { return Error{std::move(text), kind}; }

// The keyring, not the data, is the problem: the data may well be there.
constexpr bool is_keyring(ErrorKind kind) {
  return kind == ErrorKind::keyring_unavailable || kind == ErrorKind::keyring_locked;
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Error> &&
                                              !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { assert(!ok()); return std::get<1>(v_).text; }
  ErrorKind kind() const { assert(!ok()); return std::get<1>(v_).kind; }
  Error take_error() { assert(!ok()); return std::get<1>(std::move(v_)); }

  T value_or(T other) const& { return ok() ? std::get<0>(v_) : std::move(other); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : err_(std::move(e)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { assert(failed_); return err_.text; }
  ErrorKind kind() const { assert(failed_); return err_.kind; }
  Error take_error() { assert(failed_); return std::move(err_); }

 private:
  Error err_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace base

// Returns the error of a failed Result from the enclosing function.
#define BASE_TRY(expr)                                   \
  do {                                                   \
    auto&& base_try_r_ = (expr);                         \
    if (!base_try_r_.ok()) return base_try_r_.take_error(); \
  } while (0)

// Declares `var` from the value of a Result, or returns its error.
#define BASE_CONCAT_INNER(a, b) a##b
#define BASE_CONCAT(a, b) BASE_CONCAT_INNER(a, b)
#define BASE_ASSIGN_OR_RETURN(var, expr) BASE_ASSIGN_OR_RETURN_IMPL(BASE_CONCAT(base_r_, __LINE__), var, expr)
#define BASE_ASSIGN_OR_RETURN_IMPL(tmp, var, expr) \
  auto tmp = (expr);                               \
  if (!tmp.ok()) return tmp.take_error();          \
  var = std::move(tmp).value()
