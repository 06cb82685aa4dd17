// The image check shared by chat uploads and screen captures.
#include <gtest/gtest.h>

#include "shop/desk/image.hpp"

namespace {

const std::string kPng("\x89PNG\r\n\x1a\n", 8);

std::string padded(std::string head, std::size_t size) {
  head.resize(size, '\0');
  return head;
}

TEST(SniffImage, SizeAndSignature) {
  const std::string size_error = "请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片";
  struct Case {
    std::string name, bytes, expect;
  } cases[] = {
      {"png of 12 bytes", padded(kPng, 12), "image/png"},
      {"png of 11 bytes", padded(kPng, 11), size_error},
      {"empty", "", size_error},
      {"jpeg", padded("\xff\xd8\xff\xe0", 64), "image/jpeg"},
      {"jpeg with two marker bytes only", padded("\xff\xd8", 64), "图片格式不支持"},
      {"gif87a", padded("GIF87a", 20), "image/gif"},
      {"gif89a", padded("GIF89a", 20), "image/gif"},
      {"gif88a", padded("GIF88a", 20), "图片格式不支持"},
      {"webp", padded(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), 32), "image/webp"},
      {"riff wave", padded(std::string("RIFF\x10\0\0\0WAVEfmt ", 16), 32), "图片格式不支持"},
      {"png signature later", padded("xx" + kPng, 32), "图片格式不支持"},
      {"text", "just some text, not a picture", "图片格式不支持"},
      {"exactly 10 MiB", padded(kPng, 10 * 1024 * 1024), "image/png"},
      {"one byte over 10 MiB", padded(kPng, 10 * 1024 * 1024 + 1), size_error},
  };
  for (const auto& c : cases) {
    auto r = desk::sniff_image(c.bytes);
    EXPECT_EQ(r.ok() ? *r : r.error(), c.expect) << c.name;
  }
}

}  // namespace
