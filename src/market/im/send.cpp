/*
 * Builds IM send frames from stored Session records. build_text_send_request checks the account,
 * the kind of session, its ids, the text and the recipients in that order, then returns [message,
 * {actualReceivers}]; attach_image_payload may then swap the custom data of the first element for
 * a picture payload. Payloads go through encode_payload (compact JSON, then Base64), the wrapping
 * decode_custom_payload undoes when reading. Recipients stored without their suffix get it back in
 * receiver_ids, and send_outcome_unknown gives the fixed failure for a send whose result is
 * unknown.
 */
#include "market/im/send.hpp"

#include <algorithm>

#include "base/codec.hpp"
#include "base/text.hpp"
#include "base/ascii.hpp"
#include "market/normalize.hpp"

namespace im {
namespace {

constexpr char kNotLive[] = "真实发送需要选择真实账号";
constexpr char kNotReplyable[] = "通知及系统会话不可回复，请选择普通聊天会话";
constexpr char kIdentity[] = "会话身份不完整，请更新会话后重试";
constexpr char kTextSize[] = "请输入 1 至 4000 字的消息";
constexpr char kNoRecipients[] = "请先更新会话后再发送";
constexpr char kRecipientsMismatch[] = "会话收件人不匹配，请先更新会话";
constexpr char kBadImage[] = "图片信息无效，请重新选择图片";
constexpr char kUnknownOutcome[] = "发送结果待确认，请先同步消息或到官方聊天核对，避免重复发送";
constexpr std::string_view kSuffix = "@goofish";
constexpr std::string_view kLivePrefix = "live-";

bool integer_is(const base::json& session, std::string_view key, std::int64_t expected) {
  auto v = base::int_member(session, key);
  return v && *v == expected;
}

std::string_view string_or_empty(const base::json& value) {
  // Non-strings read as empty, so they become a bare suffix in receiver_ids and match no id in
  // receivers_cover.
  return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

}  // namespace

std::string_view strip_im_suffix(std::string_view id) {
  // Only one trailing suffix goes: an id ending in it twice keeps one; shorter ids are returned
  // unchanged.
  if (id.size() >= kSuffix.size() && id.substr(id.size() - kSuffix.size()) == kSuffix)
    id.remove_suffix(kSuffix.size());
  return id;
}

std::vector<std::string> receiver_ids(const base::json& recipients) {
  std::vector<std::string> out;
  if (!recipients.is_array()) return out;
  // Stripping before appending gives each value exactly one suffix, whether or not it was stored
  // with one.
  for (const auto& value : recipients) out.push_back(std::string(strip_im_suffix(string_or_empty(value))) + "@goofish");
  return out;
}

bool receivers_cover(const std::vector<std::string>& ids, const base::json& recipients) {
  for (const auto& id : ids) {
    bool found = false;
    if (recipients.is_array())
      for (const auto& value : recipients)
        if (strip_im_suffix(string_or_empty(value)) == id) found = true;
    if (!found) return false;
  }
  return true;
}

bool any_not_numeric(const std::vector<std::string>& ids) {
  return std::any_of(ids.begin(), ids.end(), [](const std::string& id) { return !base::all_digits(id); });
}

base::Result<std::string> encode_payload(const base::json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string text, base::dump(payload));
  return base::base64_encode(text);
}

base::Result<SendRequest> build_text_send_request(std::string_view account_id, const base::json& session,
                                                  std::string_view text, std::string_view request_id) {
  // The seller number is the part of the account id after this prefix.
  if (account_id.substr(0, kLivePrefix.size()) != kLivePrefix) return base::fail(kNotLive);

  // Only an ordinary one-to-one chat of this very shop can be answered; types must be true
  // integers, as the conversation sync stores them.
  const base::json* notification = base::member(session, "notification");
  if (base::json_text(session, "accountId") != account_id || base::json_text(session, "source") != "im" ||
      !integer_is(session, "sessionType", 1) || !integer_is(session, "userType", 0) ||
      (notification && notification->is_boolean() && notification->get<bool>()) ||
      !integer_is(session, "peerType", 0))
    return base::fail(kNotReplyable);

  const std::string seller(account_id.substr(kLivePrefix.size()));
  const std::string buyer(base::json_text(session, "buyerId"));
  const std::string id(base::json_text(session, "id"));
  // Ties the session to this shop and its stored identity: seller, buyer and id all digits, seller
  // not buyer, and cid exactly id plus suffix, as normalize_conversations stores them.
  if (any_not_numeric({seller, buyer, id}) || seller == buyer ||
      base::json_text(session, "cid") != id + std::string(kSuffix))
    return base::fail(kIdentity);

  // Length is counted in characters, not bytes: 4000 CJK characters (12000 bytes) pass, 4001 fail;
  // blank or invalid UTF-8 text fails too.
  if (base::trim(text).empty() || !base::valid_utf8(text) || base::utf8_length(text) > kMaxSendChars)
    return base::fail(kTextSize);

  const base::json* recipients = base::member(session, "recipients");
  if (!recipients || !recipients->is_array()) return base::fail(kNoRecipients);
  // Exactly two recipients, and both seller and buyer among them after stripping.
  if (recipients->size() != 2 || !receivers_cover({seller, buyer}, *recipients)) return base::fail(kRecipientsMismatch);

  base::json payload = base::json::object();
  payload["contentType"] = 1;
  payload["text"] = base::json{{"text", std::string(text)}};
  BASE_ASSIGN_OR_RETURN(std::string data, encode_payload(payload));

  base::json message = base::json::object();
  // Present here: the identity check fails unless cid reads as id plus the suffix.
  message["cid"] = *base::member(session, "cid");
  message["content"] = base::json{{"contentType", 101}, {"custom", {{"data", std::move(data)}, {"type", 1}}}};
  message["conversationType"] = 1;
  message["ctx"] = base::json{{"appVersion", "1.0"}, {"platform", "web"}};
  message["extension"] = base::json{{"extJson", "{}"}};
  message["msgReadStatusSetting"] = 1;
  message["mtags"] = base::json::object();
  message["redPointPolicy"] = 0;
  message["uuid"] = std::string(request_id);
  base::json receivers = base::json::object();
  // Built from the stored values, not from seller and buyer, which the check above found among
  // them.
  receivers["actualReceivers"] = receiver_ids(*recipients);
  return SendRequest::array({std::move(message), std::move(receivers)});
}

std::int64_t image_side(const base::json& image, std::string_view key) {
  const base::json* v = base::member(image, key);
  // Negative integers and non-integers read 0; e.g. a width of 20001 or 12.5 also gives 0 and
  // refuses the picture.
  if (!v || !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))) return 0;
  const std::int64_t side = base::as_int64(*v).value_or(0);
  return side >= 1 && side <= kMaxImageSide ? side : 0;
}

base::Status attach_image_payload(SendRequest& request, const base::json& image) {
  const std::string url = normalize::sanitize_image_url(base::json_text(image, "url"));
  const std::int64_t width = image_side(image, "width");
  const std::int64_t height = image_side(image, "height");
  // Every check runs before the request is touched, which keeps a refused picture from altering
  // it.
  if (url.empty() || width == 0 || height == 0) return base::fail(kBadImage);
  if (!request.is_array() || request.empty() || !request[0].is_object()) return base::fail(kBadImage);

  base::json pic = base::json::object();
  pic["height"] = height;
  pic["type"] = 0;
  pic["url"] = url;
  pic["width"] = width;
  base::json payload = base::json::object();
  payload["contentType"] = 2;
  payload["image"] = base::json{{"pics", base::json::array({std::move(pic)})}, {"summary", ""}};
  BASE_ASSIGN_OR_RETURN(std::string data, encode_payload(payload));
  // Only the custom data changes; content type 101, custom type 1 and the receivers stay as built
  // for text.
  request[0]["content"]["custom"]["data"] = std::move(data);
  return base::ok();
}

SendFailure send_outcome_unknown(std::string_view /*cause*/) {
  // The cause (a timeout, a broken channel) would only tempt a retry; the user checks first.
  return SendFailure{kUnknownOutcome, true};
}

}  // namespace im
