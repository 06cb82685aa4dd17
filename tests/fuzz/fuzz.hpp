#pragma once
// Fuzz targets of our own for the parsers of outside input. Each target is one function of the
// input bytes, written once with FUZZ_TARGET and built two ways: into the replay program of the
// normal build, which runs it over its kept corpus as a plain test, and (with STALLHAND_LIBFUZZER)
// into a libFuzzer program for long runs by hand. A target checks the rules its input must obey
// with FUZZ_CHECK; a broken rule, like a crash, aborts with the rule's text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

using Target = void (*)(std::string_view input);

// Files a target for the replay program under `name`.
struct Registration {
  Registration(const char* name, Target target);
};

[[noreturn]] void rule_broken(const char* rule, const char* file, int line);

// ---- readings shared by several targets -----------------------------------------------------

// How a browser (the WHATWG URL rules) reads the scheme, user information, host and port of an
// absolute URL: leading and trailing controls and spaces dropped, tabs and line breaks removed,
// "\" taken as "/" and any run of slashes skipped for the special schemes, the last "@" ending
// the user information, the host percent-decoded and lowered for special schemes. Nothing when
// a browser would not load it as an absolute URL, or when the host would need IDNA.
struct BrowserUrl {
  std::string scheme;
  bool has_host = false;
  std::string userinfo;
  std::string host;
  std::string port;  // empty when none or the scheme's default
};
std::optional<BrowserUrl> browser_read(std::string_view url);

// True when `host` equals `domain` or ends with "." followed by it.
bool on_domain(std::string_view host, std::string_view domain);

// True when a non-empty URL is an https URL a browser would fetch from one of the image CDN
// domains, with no user information and no port.
bool on_image_cdn(std::string_view url);

// The exact fen of a yuan text (a decimal number: sign, digits, fraction, exponent) computed on
// arbitrary-precision integers: yuan x 100 rounded half away from zero, saturated at the int64
// maximum. Nothing for a text that is no such number, a negative amount, or one a double cannot
// hold (infinite).
std::optional<std::int64_t> exact_yuan_fen(std::string_view text);

// A text of an optional sign and one or more ASCII digits, as an int64 when it fits.
std::optional<std::int64_t> exact_signed_digits(std::string_view text);

// True when the text is valid UTF-8.
bool utf8(std::string_view text);

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                         \
  do {                                                           \
    if (!(cond)) ::fuzz::rule_broken(#cond, __FILE__, __LINE__); \
  } while (0)

#ifdef STALLHAND_LIBFUZZER
#define FUZZ_TARGET(name)                                                         \
  static void fuzz_target_body(std::string_view input);                           \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    fuzz_target_body(std::string_view(reinterpret_cast<const char*>(data), size)); \
    return 0;                                                                     \
  }                                                                               \
  static void fuzz_target_body(std::string_view input)
#else
#define FUZZ_TARGET(name)                                                        \
  static void fuzz_target_body(std::string_view input);                          \
  static const ::fuzz::Registration fuzz_registration_##name(#name, &fuzz_target_body); \
  static void fuzz_target_body(std::string_view input)
#endif
