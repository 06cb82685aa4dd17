/*
 * Turns IM service replies into workspace JSON records: normalize_conversations walks the
 * recent-conversation list and builds one Session object per visible conversation that has a
 * newest message, normalize_message builds one Message object from a history entry, and
 * merge_id_list appends record ids to an id array. Members are read through at, text, int_field
 * and normalize::text_at, so absent members read as null, empty or zero. A missing list, an
 * unknown conversation kind or a missing cid fails the whole call instead. Custom payloads are
 * Base64-wrapped JSON, decoded by decode_custom_payload under a size cap for both notification
 * summaries and message text, cards and images. Ids pass through strip_im_suffix so stored ids are
 * bare numbers.
 */
#include "market/im/normalize.hpp"

#include <set>
#include <string>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "base/ascii.hpp"
#include "market/im/paging.hpp"
#include "market/im/send.hpp"
#include "market/normalize.hpp"

namespace im {
namespace {

constexpr char kListShape[] = "最近会话结构待适配，已保留本地缓存";
constexpr char kConversationKind[] = "会话类型待适配，已保留本地缓存";
constexpr char kNoCid[] = "会话缺少编号";
constexpr char kNoMessageId[] = "消息缺少编号";
constexpr char kUnreadable[] = "[请在官方聊天查看此消息]";

// Shared target of every miss in at, so lookups chain as at(at(x, a), b) without copies; a
// reference from at lives as long as the queried value or this static.
const base::json kNull = nullptr;

// A member, or JSON null when the value is no object or lacks it.
const base::json& at(const base::json& value, std::string_view key) {
  const base::json* m = base::member(value, key);
  return m ? *m : kNull;
}

// Copies the view from base::json_text so the value can be stored in records and compared after
// the source is gone.
std::string text(const base::json& value, std::string_view key) { return std::string(base::json_text(value, key)); }

}  // namespace

std::optional<base::json> decode_custom_payload(const base::json& message) {
  const std::string_view data = base::json_text(at(at(message, "content"), "custom"), "data");
  // The cap applies to the Base64 text before any decoding, so larger input is never decoded or
  // parsed; it is treated as absent, like a payload that does not decode.
  if (data.size() > kMaxPayloadBytes) return std::nullopt;
  auto bytes = base::base64_decode(data);
  if (!bytes) return std::nullopt;
  auto parsed = base::parse(*bytes);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed).value();
}

base::Result<std::vector<base::json>> normalize_conversations(std::string_view account_id, const base::json& reply) {
  const base::json* list = base::member(reply, "userConvs");
  // A missing or non-array list fails the page rather than yielding an empty list, which would
  // look like a shop with no conversations.
  if (!list || !list->is_array()) return base::fail(kListShape);
  const std::string_view own = normalize::own_user_number(account_id);
  const std::int64_t now = base::now_ms();

  std::vector<base::json> sessions;
  for (const base::json& entry : *list) {
    // Only an integer type of 2 selects the group wrappers; any other, missing or non-integer
    // value reads as a single chat.
    const bool group = base::int_member(entry, "type") == std::optional<std::int64_t>(2);
    const base::json& u = at(entry, group ? "groupChatUserConversation" : "singleChatUserConversation");
    // One entry without its expected wrapper fails the whole list, not just that entry.
    if (u.is_null()) return base::fail(kConversationKind);
    // int_field reads a missing or non-numeric value as 0, so only a visible of 1 (integer or
    // text) is kept.
    if (int_field(u, "visible") != 1) continue;
    const base::json& c = at(u, group ? "groupChatConversation" : "singleChatConversation");
    const base::json& x = at(c, "extension");
    const std::string cid = text(c, "cid");
    // A cid that is only the suffix names no conversation either.
    if (cid.empty() || strip_im_suffix(cid).empty()) return base::fail(kNoCid);

    // First candidate that, stripped of the suffix, is non-empty and not the shop's own number;
    // e.g. an ownerUserId equal to the shop's number is passed over and an extUserId of 456 plus
    // suffix gives "456". With no such candidate it stays empty.
    std::string buyer_id;
    for (const std::string& candidate :
         {text(x, "ownerUserId"), text(x, "extUserId"), text(c, "pairFirst"), text(c, "pairSecond")}) {
      const std::string_view id = strip_im_suffix(candidate);
      if (!id.empty() && id != own) {
        buyer_id = std::string(id);
        break;
      }
    }

    const base::json& m = at(at(u, "lastMessage"), "message");
    // Unlike a missing cid, a conversation without a newest message is skipped, not failed.
    if (m.is_null()) continue;

    // The flag later swaps the summary for the card title, fixes the buyer label and caps unread
    // at 1.
    bool notification = false;
    if (group && text(c, "bizType") == "53") {
      // Of the system's notification groups only the one that gathers them all is shown.
      if (text(x, "title") != "全部") continue;
      notification = true;
    }

    // The same three fallback paths that normalize_message uses for its text.
    std::string summary =
        normalize::text_at(m, {"content.custom.summary", "searchableContent.summary", "extension.reminderContent"});
    if (notification) {
      // Decoded under the same size limit as every other payload: this is outside input too.
      if (auto payload = decode_custom_payload(m)) {
        std::string title = normalize::text_at(*payload, {"dxCard.item.main.exContent.title"});
        // An empty title or an undecodable payload keeps the summary found above.
        if (!title.empty()) summary = std::move(title);
      }
    }

    const base::json* ue = base::member(u, "user_extension");
    // Accepts either spelling of the member; user_extension is used only when it is an object,
    // else userExtension, or null when both are absent.
    const base::json& e = ue && ue->is_object() ? *ue : at(u, "userExtension");

    const std::int64_t red_point = int_field(u, "redPoint");
    const std::int64_t created = int_field(m, "createAt");
    const std::int64_t modified = int_field(u, "modifyTime");
    const std::int64_t session_type =
        normalize::signed_digits(normalize::text_at(c, {"bizType"})).value_or(1);
    const std::int64_t peer_type =
        text(x, "ownerUserId") == buyer_id ? int_field(x, "ownerUserType") : int_field(x, "extUserType");

    base::json s = base::json::object();
    // id is the bare cid and cid keeps its suffix; build_text_send_request refuses a session
    // unless cid equals id plus the suffix.
    s["id"] = std::string(strip_im_suffix(cid));
    s["cid"] = cid;
    s["accountId"] = std::string(account_id);
    s["source"] = "im";
    s["buyer"] = notification ? std::string("通知消息") : normalize::text_at(c, {"extension.title", "title"});
    s["buyerId"] = buyer_id;
    s["avatarUrl"] = normalize::sanitize_image_url(normalize::text_at(c, {"icon", "extension.icon"}));
    s["itemId"] = normalize::text_at(x, {"itemId"});
    s["itemTitle"] = normalize::text_at(x, {"itemTitle"});
    s["itemImageUrl"] = normalize::sanitize_image_url(text(x, "itemMainPic"));
    s["sellerId"] = text(x, "itemSellerId");
    s["orderId"] = text(x, "orderId");
    s["sessionType"] = session_type;
    // Groups get 2 and single chats 0; only 0 can be replied to.
    s["userType"] = group ? 2 : 0;
    s["peerType"] = peer_type;
    s["notification"] = notification;
    // Raw pair values are kept; sending requires exactly these two and that they cover seller and
    // buyer.
    s["recipients"] = base::json::array({normalize::text_at(c, {"pairFirst"}), normalize::text_at(c, {"pairSecond"})});
    s["lastMessageId"] = text(m, "messageId");
    s["lastText"] = std::move(summary);
    // Notification unread collapses to a flag, e.g. redPoint 7 gives 1; other conversations keep
    // the count.
    s["unread"] = notification ? (red_point > 0 ? 1 : 0) : red_point;
    // Falls back to modifyTime when createAt is missing or not positive; sortTime is always
    // modifyTime.
    s["time"] = created > 0 ? created : modified;
    s["sortTime"] = modified;
    s["topRank"] = int_field(u, "topRank");
    s["tradeStatus"] = text(e, "redReminder");
    s["tradeStyle"] = text(e, "redReminderStyle");
    // now was read once before the loop, so every session of a page carries the same stamp.
    s["syncedAt"] = now;
    sessions.push_back(std::move(s));
  }
  return sessions;
}

base::Result<base::json> normalize_message(std::string_view account_id, std::string_view session_id,
                                           const base::json& entry) {
  const base::json& m = at(entry, "message");
  const std::string id = text(m, "messageId");
  // Only a missing messageId fails; every other field defaults.
  if (id.empty()) return base::fail(kNoMessageId);
  // A null payload makes every later payload lookup read empty or null.
  const base::json payload = decode_custom_payload(m).value_or(base::json(nullptr));

  base::json mine = nullptr;
  const std::string sender(strip_im_suffix(base::json_text(at(m, "sender"), "uid")));
  // mine stays null, not false, when the sender is empty or not all digits, so an unknown sender
  // is not taken for the buyer.
  if (base::all_digits(sender)) mine = sender == normalize::own_user_number(account_id);

  std::string message_text = normalize::text_at(payload, {"text.text", "tip.tip"});
  if (message_text.empty())
    message_text =
        normalize::text_at(m, {"content.custom.summary", "searchableContent.summary", "extension.reminderContent"});
  // Falls back to a fixed placeholder so a message is never blank.
  if (message_text.empty()) message_text = kUnreadable;

  base::json card = nullptr;
  const base::json* k = normalize::lookup_path(payload, {"dxCard.item.main.exContent"});
  // A card is built only when exContent is an object; its description takes desc, else
  // descInfo.firstLineText.
  if (k && k->is_object()) {
    card = base::json{{"title", text(*k, "title")},
                      {"description", normalize::text_at(*k, {"desc", "descInfo.firstLineText"})},
                      {"button", normalize::text_at(*k, {"button.text"})}};
  }

  std::string image_url =
      normalize::sanitize_image_url(normalize::text_at(payload, {"image.url", "image.picUrl", "imageCard.url"}));
  if (image_url.empty()) {
    const base::json& pics = at(at(payload, "image"), "pics");
    // Without a direct url the first entry of image.pics is used; an empty array leaves the url
    // empty.
    if (pics.is_array() && !pics.empty()) image_url = normalize::sanitize_image_url(base::json_text(pics[0], "url"));
  }

  base::json r = base::json::object();
  r["id"] = id;
  r["accountId"] = std::string(account_id);
  r["sessionId"] = std::string(session_id);
  r["source"] = "im";
  r["text"] = std::move(message_text);
  r["mine"] = std::move(mine);
  r["time"] = int_field(m, "createAt");
  r["card"] = std::move(card);
  r["imageUrl"] = std::move(image_url);
  // True only when the payload's tip is an object, the same payload that may have supplied tip.tip
  // as text.
  r["isTip"] = at(payload, "tip").is_object();
  // Copied as is; null when the entry lacks it.
  r["readStatus"] = at(entry, "readStatus");
  return r;
}

void merge_id_list(base::json& record, std::string_view key, const std::vector<base::json>& records) {
  const base::json* existing = base::member(record, key);
  // A missing or non-array value is replaced by an empty array.
  base::json list = existing && existing->is_array() ? *existing : base::json::array();
  std::set<std::string, std::less<>> seen;
  for (const auto& v : list)
    if (v.is_string()) seen.insert(v.get<std::string>());
  for (const auto& r : records) {
    std::string id(base::json_text(r, "id"));
    // E.g. existing ["a","b"] and record ids b, c give ["a","b","c"]; a record without id adds ""
    // once.
    if (seen.insert(id).second) list.push_back(std::move(id));
  }
  record[std::string(key)] = std::move(list);
}

}  // namespace im
