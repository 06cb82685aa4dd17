// The IM send request: a session, a text and a picture from the input. A request is built only
// for an ordinary chat of a real shop with a complete identity and 1 to 4000 characters; it goes
// to exactly the seller and the buyer, each with one suffix, and its payload decodes to the text
// as given. A picture is attached only from the CDN hosts at a size of 1 to 20000 pixels, and a
// refused picture leaves the request as it was.
#include "base/codec.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"
#include "market/im/send.hpp"

namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool integer_is(const base::json& s, const char* key, std::int64_t v) {
  return s.contains(key) && s.at(key).is_number_integer() && !s.at(key).is_number_float() &&
         !(s.at(key).is_number_unsigned() && s.at(key).get<std::uint64_t>() > std::uint64_t(INT64_MAX)) &&
         s.at(key).get<std::int64_t>() == v;
}

std::string text(const base::json& v, const char* key) {
  return v.is_object() && v.contains(key) && v.at(key).is_string() ? v.at(key).get<std::string>() : std::string();
}

std::optional<base::json> payload_of(const base::json& request) {
  auto bytes = base::base64_decode(request[0]["content"]["custom"]["data"].get<std::string>());
  if (!bytes) return std::nullopt;
  auto parsed = base::parse(*bytes);
  if (!parsed.ok()) return std::nullopt;
  return *parsed;
}

}  // namespace

FUZZ_TARGET(im_send) {
  auto parsed = base::parse(input);
  if (!parsed.ok() || !parsed->is_object()) return;
  const base::json& in = *parsed;
  const std::string account = text(in, "account");
  const base::json session = in.contains("session") ? in.at("session") : base::json(nullptr);
  const std::string message = text(in, "text");

  auto request = im::build_text_send_request(account, session, message, "req-1");
  if (!request.ok()) return;

  FUZZ_CHECK(account.starts_with("live-"));
  const std::string seller = account.substr(5);
  FUZZ_CHECK(text(session, "accountId") == account && text(session, "source") == "im");
  FUZZ_CHECK(integer_is(session, "sessionType", 1) && integer_is(session, "userType", 0) &&
             integer_is(session, "peerType", 0));
  FUZZ_CHECK(!(session.contains("notification") && session.at("notification") == true));
  const std::string buyer = text(session, "buyerId");
  FUZZ_CHECK(digits(seller) && digits(buyer) && digits(text(session, "id")) && seller != buyer);
  FUZZ_CHECK(text(session, "cid") == text(session, "id") + "@goofish");
  FUZZ_CHECK(!base::trim(message).empty() && code_points(message) <= 4000);

  const base::json& req = *request;
  FUZZ_CHECK(req.is_array() && req.size() == 2);
  FUZZ_CHECK(req[0]["cid"] == session.at("cid") && req[0]["uuid"] == "req-1");
  const base::json& receivers = req[1]["actualReceivers"];
  FUZZ_CHECK(receivers.is_array() && receivers.size() == 2);
  const base::json both_ways[] = {base::json::array({seller + "@goofish", buyer + "@goofish"}),
                                  base::json::array({buyer + "@goofish", seller + "@goofish"})};
  FUZZ_CHECK(receivers == both_ways[0] || receivers == both_ways[1]);
  auto payload = payload_of(req);
  FUZZ_CHECK(payload && *payload == (base::json{{"contentType", 1}, {"text", {{"text", message}}}}));

  // A picture from the input.
  const base::json image = in.contains("image") ? in.at("image") : base::json(nullptr);
  base::json with_image = req;
  auto attached = im::attach_image_payload(with_image, image);
  if (!attached.ok()) {
    FUZZ_CHECK(attached.error() == "图片信息无效，请重新选择图片");
    FUZZ_CHECK(with_image == req);
    return;
  }
  auto picture = payload_of(with_image);
  FUZZ_CHECK(picture && picture->at("contentType") == 2);
  const base::json& pic = picture->at("image").at("pics").at(0);
  FUZZ_CHECK(fuzz::on_image_cdn(pic.at("url").get<std::string>()));
  for (const char* side : {"width", "height"}) {
    FUZZ_CHECK(integer_is(image, side, pic.at(side).get<std::int64_t>()));
    FUZZ_CHECK(pic.at(side) >= 1 && pic.at(side) <= 20000);
  }
  with_image[0]["content"]["custom"]["data"] = req[0]["content"]["custom"]["data"];
  FUZZ_CHECK(with_image == req);
}
