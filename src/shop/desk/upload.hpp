#pragma once
// The chat image upload: a picture from the chat desk goes to the marketplace's image servers as
// a browser form upload with the shop's cookies, and comes back as the small description that a
// later picture send carries. Nothing is stored; only the lent jar may change.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "market/mtop/mtop.hpp"
#include "net/http.hpp"

namespace desk {

// Built-in settings of the image upload. Tests point the URL at loopback.
struct UploadConfig {
  // Scheme and host of the marketplace's image-upload service, no trailing slash.
  std::string upload_url = "https://stream-upload.goofish.com";
  // The upload application key (7 characters; not the gateway's nor the web IM's key).
  std::string app_key = "fleamkt";
};

inline constexpr const char* kUploadCheckText = "图片上传校验";
inline constexpr const char* kUploadCheckRequestId = "validate";
// Most Base64 text one upload accepts, checked before anything is decoded.
inline constexpr std::size_t kMaxUploadBase64 = 15'000'000;

inline constexpr const char* kImageDataInvalid = "图片数据无效";
inline constexpr const char* kImageSizeInvalid = "图片尺寸无效";
inline constexpr const char* kImageTypeInvalid = "图片类型无效";
inline constexpr const char* kUploadFailed = "图片上传失败，请重试";
inline constexpr const char* kUploadRelogin = "图片服务要求重新登录，请重新验证账号后再试";
inline constexpr const char* kUploadBadAnswer = "图片上传响应无效";
inline constexpr const char* kUploadNoUrl = "图片上传未返回有效地址";

// The full upload URL, its query in the order the service expects.
std::string upload_url(const UploadConfig& config);

// Adds the part named "file" holding `bytes` as "chat.<subtype>" of `mime`; "图片类型无效" for a
// content type the HTTP client would not send.
base::Status add_file_part(net::Request& form, std::string bytes, std::string_view mime);

// Starts the POST of a built form to the upload URL with the jar's cookies, as the marketplace's
// web page would send it. Blocks for at most the client's time limit.
net::Response post_image_upload(const net::Client& client, net::Request form, const mtop::CookieJar& jar,
                                std::string_view web_origin, const UploadConfig& config);

// The payload's `base64`, `width` and `height` checked, decoded and uploaded; the answer is
// {url, width, height, type: 0}. The conversation has been checked by the caller. Set-Cookie
// headers of the answer are applied to `jar` whatever its status. `client` null: no network.
base::Result<base::json> upload_chat_image(const net::Client* client, mtop::CookieJar& jar,
                                           const base::json& payload, std::string_view web_origin,
                                           const UploadConfig& config);

}  // namespace desk
