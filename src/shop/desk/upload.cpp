/*
 * Turns a chat desk picture into an uploaded image address. upload_chat_image decodes the
 * payload's Base64, sniffs the bytes for their MIME type, requires both sides, builds the
 * multipart form with add_file_part, then posts it through post_image_upload. Set-Cookie headers
 * refresh the jar before the status is judged, so redirects and refusals still update the cookies.
 * The returned URL passes sanitize_image_url, and an empty result is refused.
 */
#include "shop/desk/upload.hpp"

#include <optional>
#include <utility>

#include "base/codec.hpp"
#include "base/text.hpp"
#include "market/im/send.hpp"
#include "market/normalize.hpp"
#include "shop/desk/image.hpp"

namespace desk {
namespace {

using base::json;

// What libcurl puts on the part's Content-Type line as it is: one token pair, no spaces, no
// parameters, nothing that could end the header line.
bool sendable_content_type(std::string_view mime) {
  const auto slash = mime.find('/');
  // The slash needs text on both sides: "", "/png" and "image/" are refused.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == mime.size()) return false;
  for (unsigned char c : mime)
    if (c <= 0x20 || c >= 0x7F || c == ';' || c == ',' || c == '"') return false;
  return true;
}

}  // namespace

std::string upload_url(const UploadConfig& config) {
  // Only the key is URL-encoded; upload_url is used as it stands, so it must not end in a slash.
  return config.upload_url + "/api/upload.api?floderId=0&appkey=" + net::url_encode(config.app_key) +
         "&_input_charset=utf-8";
}

base::Status add_file_part(net::Request& form, std::string bytes, std::string_view mime) {
  if (!sendable_content_type(mime)) return base::fail(kImageTypeInvalid);
  // The subtype after the last slash names the file: "image/webp" gives "chat.webp"; the check
  // above guarantees a non-empty subtype.
  std::string filename = "chat." + std::string(mime.substr(mime.rfind('/') + 1));
  form.multipart.push_back(
      net::MultipartPart{.name = "file", .data = std::move(bytes), .filename = std::move(filename),
                         .content_type = std::string(mime)});
  return base::ok();
}

net::Response post_image_upload(const net::Client& client, net::Request form, const mtop::CookieJar& jar,
                                std::string_view web_origin, const UploadConfig& config) {
  form.method = "POST";
  form.url = upload_url(config);
  form.headers.emplace_back("Cookie", mtop::cookie_header(jar));
  form.headers.emplace_back("X-Requested-With", "XMLHttpRequest");
  form.headers.emplace_back("Origin", std::string(web_origin));
  form.headers.emplace_back("Referer", std::string(web_origin) + "/");
  // Only the head of a refusal is used (its status and Set-Cookie headers).
  form.head_only_unless_2xx = true;
  return client.perform(form);
}

base::Result<json> upload_chat_image(const net::Client* client, mtop::CookieJar& jar, const json& payload,
                                     std::string_view web_origin, const UploadConfig& config) {
  // The limit applies to the text before decoding: 15,000,000 Base64 characters decode to at most
  // 11,250,000 bytes, above the 10,485,760 that sniff_image accepts.
  BASE_ASSIGN_OR_RETURN(const std::string text, base::required_text(payload, "base64", kMaxUploadBase64));
  std::optional<std::string> bytes = base::base64_decode(text);
  if (!bytes) return base::fail(kImageDataInvalid);
  BASE_ASSIGN_OR_RETURN(std::string mime, sniff_image(*bytes));
  const std::int64_t width = im::image_side(payload, "width");
  const std::int64_t height = im::image_side(payload, "height");
  // A side that image_side reports as 0 refuses the upload.
  if (width == 0 || height == 0) return base::fail(kImageSizeInvalid);

  net::Request form;
  BASE_TRY(add_file_part(form, std::move(*bytes), mime));
  // Cookies and client are checked only after the picture and form are built, so bad picture data
  // is reported first.
  BASE_TRY(mtop::validate_cookies(jar));
  if (client == nullptr) return base::fail(kUploadFailed);

  net::Response answer = post_image_upload(*client, std::move(form), jar, web_origin, config);
  // With no head received, the jar is left unchanged.
  if (!answer.head_received) return base::fail(kUploadFailed);
  mtop::apply_set_cookies(jar, answer);
  // A redirect is read as a demand to log in again.
  if (answer.status >= 300 && answer.status <= 399) return base::fail(kUploadRelogin);
  if (answer.status < 200 || answer.status > 299) {
    return base::fail("图片服务未接受上传（HTTP " + std::to_string(answer.status) + "）");
  }
  // A body cut short is an answer that never fully arrived.
  if (!answer.ok()) return base::fail(kUploadFailed);

  auto body = base::parse(answer.body);
  if (!body.ok()) return base::fail(kUploadBadAnswer);
  const json* object = base::member(*body, "object");
  const std::string url = normalize::sanitize_image_url(object ? base::json_text(*object, "url") : "");
  if (url.empty()) return base::fail(kUploadNoUrl);
  // Width and height are the payload's own, not measured from the picture.
  return json{{"url", url}, {"width", width}, {"height", height}, {"type", 0}};
}

}  // namespace desk
