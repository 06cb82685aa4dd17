#pragma once
// Encodings and digests: UUID v4, strict Base64, MD5, random bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Random UUID version 4, lowercase and hyphenated.
std::string uuid_v4();
// `n` of them from one draw of random bytes, for writers that make many ids at once.
std::vector<std::string> uuid_v4s(std::size_t n);

// Cryptographically strong random bytes.
std::string random_bytes(std::size_t n);

// Base64 with the standard alphabet, padded.
std::string base64_encode(std::string_view bytes);
// Strict decoder: length a multiple of 4, standard alphabet only, padding only at the end, unused
// bits zero, no white space. Anything else gives nothing.
std::optional<std::string> base64_decode(std::string_view text);

// MD5 digest (RFC 1321) as 32 lowercase hex digits.
std::string md5_hex(std::string_view bytes);

// Lowercase hex of bytes.
std::string hex(std::string_view bytes);

}  // namespace base
