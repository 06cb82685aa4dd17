#include "shop/desk/image.hpp"

#include <array>

namespace desk {
namespace {

struct Signature {
  std::string_view mime;
  std::string_view prefix;
};

using namespace std::string_view_literals;

// In the order they are tried; WebP needs both of its parts (RIFF holds other formats too).
constexpr std::array<Signature, 4> kSignatures = {{
    {"image/png", "\x89PNG\r\n\x1a\n"sv},
    {"image/jpeg", "\xff\xd8\xff"sv},
    {"image/gif", "GIF87a"sv},
    {"image/gif", "GIF89a"sv},
}};

}  // namespace

base::Result<std::string> sniff_image(std::string_view bytes) {
  if (bytes.size() < kMinImageBytes || bytes.size() > kMaxImageBytes) {
    return base::fail(kImageSizeError);
  }
  for (const auto& s : kSignatures) {
    if (bytes.starts_with(s.prefix)) return std::string(s.mime);
  }
  if (bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return std::string("image/webp");
  return base::fail(kImageFormatError);
}

}  // namespace desk
