#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/codec.hpp"

TEST(Base64, RoundTripsEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto enc = base::base64_encode(bytes);
    auto dec = base::base64_decode(enc);
    ASSERT_TRUE(dec.has_value()) << enc;
    EXPECT_EQ(*dec, bytes);
    bytes.push_back(static_cast<char>(i * 37));
  }
  EXPECT_EQ(base::base64_encode("栗舍"), "5qCX6IiN");
  EXPECT_EQ(base::base64_encode("ab"), "YWI=");
  EXPECT_EQ(base::base64_encode("a"), "YQ==");
}

TEST(Base64, StrictDecoderRefuses) {
  for (const char* bad : {
           "YQ",          // missing padding
           "YQ=",         // short padding
           "YQ===",       // too much padding
           "Y===",        // three pad characters
           "YR==",        // non-zero unused bits
           "YWJ=",        // non-zero unused bits
           "YQ==YQ==",    // padding in the middle
           "YW I=",       // white space
           "YWI=\n",      // trailing line break
           "YW-_",        // URL-safe alphabet
           "YW*=",        // stray character
           "=YWI",        // padding first
       }) {
    EXPECT_FALSE(base::base64_decode(bad).has_value()) << bad;
  }
  EXPECT_EQ(base::base64_decode("").value(), "");
}

TEST(Md5, KnownDigests) {
  EXPECT_EQ(base::md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(base::md5_hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(base::md5_hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

TEST(Uuid, Version4Form) {
  std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto u = base::uuid_v4();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  // A batch drawn at once: each id its own, none repeated.
  for (const std::string& u : base::uuid_v4s(200)) {
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 400u);
  EXPECT_TRUE(base::uuid_v4s(0).empty());
}
