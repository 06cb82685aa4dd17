#pragma once
// The IM send request: the body of one "/r/MessageSend/sendByReceiverScope" frame, built from a
// stored Session record after checking that the conversation can be answered and that its
// identity is complete. Nothing here touches the network or the store.
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace im {

// A JSON array of two elements: the message, then {actualReceivers}.
using SendRequest = base::json;

// The error of one send attempt. `uncertain`: the frame may have reached the service and the
// outcome is unknown, so the message must not be sent again by itself.
struct SendFailure {
  std::string message;
  bool uncertain = false;
};

// Longest message text, in Unicode characters.
inline constexpr std::size_t kMaxSendChars = 4000;
// Largest picture side accepted, in pixels.
inline constexpr std::int64_t kMaxImageSide = 20000;

// A picture's `width` or `height` member when it is a whole number from 1 to kMaxImageSide, else
// 0 (missing, a fraction, a negative number or too large).
std::int64_t image_side(const base::json& image, std::string_view key);

// The text message request for `session` of `account_id`; `request_id` becomes the message's
// `uuid`. Checks the account, the kind of conversation, its identity, the text and the
// recipients, in that order.
base::Result<SendRequest> build_text_send_request(std::string_view account_id, const base::json& session,
                                                  std::string_view text, std::string_view request_id);

// Replaces the text payload of a built request by a picture {url, width, height}. The request is
// unchanged when the picture is refused.
base::Status attach_image_payload(SendRequest& request, const base::json& image);

// The failure of a send whose outcome is unknown; the cause is dropped.
SendFailure send_outcome_unknown(std::string_view cause);

// Each recipient value as an IM account id: the number with exactly one "@goofish".
std::vector<std::string> receiver_ids(const base::json& recipients);
// True when every id is among the recipient values (with or without their suffix).
bool receivers_cover(const std::vector<std::string>& ids, const base::json& recipients);
// True when some id is empty or holds anything but the digits 0 to 9.
bool any_not_numeric(const std::vector<std::string>& ids);

// The Base64 text of a compact JSON payload, as the message's custom `data` carries it.
base::Result<std::string> encode_payload(const base::json& payload);

// A user or conversation id without one trailing "@goofish" (texts of at least 8 bytes only).
std::string_view strip_im_suffix(std::string_view id);

}  // namespace im
