/*
 * Accepts a device photo only as a JSON text that is empty, or is within the size limit, has the
 * JPEG data-URL prefix, and decodes to bytes starting FF D8 FF and ending FF D9.
 */
#include "store/device_photo.hpp"

#include "base/codec.hpp"

namespace store {

base::Status check_device_photo(const base::json& value) {
  if (!value.is_string()) return base::fail("设备图片格式无效");
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty()) return base::ok();
  // The limit applies to the encoded text, so oversized input is refused before any decoding.
  if (text.size() > kMaxDevicePhotoBytes) return base::fail("设备缩略图过大，请重新选择图片");
  if (!std::string_view(text).starts_with(kDevicePhotoPrefix)) return base::fail("设备图片需为 JPEG 缩略图");
  std::optional<std::string> bytes = base::base64_decode(std::string_view(text).substr(kDevicePhotoPrefix.size()));
  if (!bytes) return base::fail("设备图片编码无效");
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*bytes)[i]); };
  const std::size_t n = bytes->size();
  // The n < 3 test comes first, so the end-marker reads at n - 2 and n - 1 stay inside the decoded
  // bytes.
  if (n < 3 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(2) != 0xFF || byte(n - 2) != 0xFF ||
      byte(n - 1) != 0xD9) {
    return base::fail("设备图片内容无效");
  }
  return base::ok();
}

}  // namespace store
