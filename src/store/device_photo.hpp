#pragma once
// The device photo as the device editor accepts it: empty, or a small JPEG thumbnail as a data
// URL. One check for every way a photo reaches the store (the editor, the import, a pulled copy).
#include <cstddef>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace store {

inline constexpr std::size_t kMaxDevicePhotoBytes = 40'000;
inline constexpr std::string_view kDevicePhotoPrefix = "data:image/jpeg;base64,";

// Nothing for the empty text or a well-formed thumbnail; else the first refusal:
// "设备图片格式无效" (not a text), "设备缩略图过大，请重新选择图片" (over 40,000 bytes),
// "设备图片需为 JPEG 缩略图" (another prefix), "设备图片编码无效" (not padded standard Base64),
// "设备图片内容无效" (not JPEG bytes from FF D8 FF to FF D9).
base::Status check_device_photo(const base::json& value);

}  // namespace store
