#pragma once
// The image check shared by everything that hands a picture to the chat desk: the chat image
// upload and the screen-region capture. It looks only at the size and the leading bytes, so a
// picture is judged the same way whichever road it came by.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace desk {

// Smallest and largest picture accepted (12 bytes hold the longest signature, 10 MiB).
inline constexpr std::size_t kMinImageBytes = 12;
inline constexpr std::size_t kMaxImageBytes = 10 * 1024 * 1024;

inline constexpr const char* kImageSizeError = "请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片";
inline constexpr const char* kImageFormatError = "图片格式不支持";

// The MIME type of a PNG, JPEG, GIF or WebP picture ("image/png", "image/jpeg", "image/gif",
// "image/webp"), or the size or format error.
base::Result<std::string> sniff_image(std::string_view bytes);

}  // namespace desk
