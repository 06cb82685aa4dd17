// The sender: preparation and the outbox lookup, the entry's states written one at a time around
// the channel, the judgement of the reply, and the final transaction of a confirmed send.
#include "shop/outbox/outbox.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/state.hpp"
#include "market/accounts.hpp"
#include "market/im/channel.hpp"
#include "market/im/send.hpp"
#include "market/normalize.hpp"
#include "shop/syncs/syncs.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

constexpr std::string_view kStatus = "status";
constexpr const char* kChatLoginLost = "AUTH: 聊天登录失效，请重新验证账号";

using base::is_hex;

bool hyphenated_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

// What one attempt came to, as far as the marketplace is concerned.
struct Outcome {
  enum class Kind { confirmed, refused, uncertain };
  Kind kind = Kind::uncertain;
  std::string text;  // refused and uncertain: the failure text
  json body;         // confirmed: the reply's body
};

Outcome judge_reply(const base::Result<json>& reply) {
  if (!reply.ok()) return {Outcome::Kind::uncertain, im::send_outcome_unknown(reply.error()).message, {}};
  const json* body = base::member(*reply, "body");
  const json empty = json::object();
  const json& b = body ? *body : empty;
  const std::optional<std::int64_t> code = base::int_member(*reply, "code");
  if (code == 200) {
    if (normalize::text_at(b, {"messageId"}).empty())
      return {Outcome::Kind::uncertain, im::send_outcome_unknown("no message id").message, {}};
    return {Outcome::Kind::confirmed, {}, b};
  }
  if (code == 401 || code == 403) return {Outcome::Kind::refused, kChatLoginLost, {}};
  return {Outcome::Kind::refused, refusal_text(normalize::text_at(b, {"reason"})), {}};
}

base::Status audit_one(const State& state, const std::string& account_id, std::string_view label,
                       std::string_view status, std::string_view detail) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  return store::append_audit(db.conn(), account_id, label, status, detail);
}

// The entry's final state of an attempt that did not end in a stored message, and its audit row.
base::Status settle(const State& state, json& entry, const std::string& account_id, std::string_view label,
                    std::string_view status, std::string_view detail) {
  entry[kStatus] = std::string(status);
  BASE_TRY(put_locked(state, store::kind::kOutbox, account_id, base::json_text(entry, "id"), entry));
  return audit_one(state, account_id, label, status, detail);
}

// The chat's earlier text sends of one text whose outcome never settled, but for `request_id`.
constexpr std::string_view kUnsettledOfText =
    "SELECT id,body FROM records WHERE kind='outbox' AND account=?1 AND id<>?2 AND json_valid(body) AND "
    "json_extract(body,'$.status') IN ('preparing','submitted','unknown') AND json_extract(body,'$.sessionId')=?3 "
    "AND json_extract(body,'$.text')=?4 AND json_extract(body,'$.image') IS NULL";

// A confirmed send of a text settles the chat's earlier attempts of that very text that never
// settled: the seller checked them and sent the text again ("已核对，重新发送"), and the chat would
// otherwise hold that text as an uncertain send every time it is typed. Each becomes "replaced",
// naming the request that replaced it; its own request id stays refused, as every unconfirmed one.
base::Status settle_replaced(store::Connection& conn, const std::string& account_id, const std::string& session_id,
                             const std::string& text, const std::string& request_id) {
  std::vector<std::pair<std::string, json>> replaced;
  {
    BASE_ASSIGN_OR_RETURN(store::Query q, conn.query(kUnsettledOfText));
    q.bind(1, account_id).bind(2, request_id).bind(3, session_id).bind(4, text);
    for (;;) {
      BASE_ASSIGN_OR_RETURN(bool row, q.step());
      if (!row) break;
      // A body our reader refuses is listed nowhere (see unsettled_entries) and stays as it is.
      base::Result<json> entry = base::parse(q.column_text(1));
      if (entry.ok()) replaced.emplace_back(std::string(q.column_text(0)), std::move(*entry));
    }
  }
  for (auto& [id, entry] : replaced) {
    entry[kStatus] = kReplacedStatus;
    entry["replacedBy"] = request_id;
    BASE_TRY(store::put_record(conn, store::kind::kOutbox, account_id, id, entry));
  }
  return base::ok();
}

// The message time: the reply's `createAt` when it is an integer that fits, else now.
std::int64_t message_time(const json& body) {
  if (auto t = base::int_member(body, "createAt")) return *t;
  return base::now_ms();
}

}  // namespace

base::Result<std::vector<json>> unsettled_entries(store::Connection& conn) {
  // The outbox keeps every send for good; only the few unsettled bodies are parsed.
  BASE_ASSIGN_OR_RETURN(store::Query q,
                        conn.query("SELECT account,id,body FROM records WHERE kind='outbox' AND json_valid(body) AND "
                                   "json_extract(body,'$.status') IN ('preparing','submitted','unknown') "
                                   "ORDER BY rowid"));
  std::vector<json> out;
  for (;;) {
    BASE_ASSIGN_OR_RETURN(bool row, q.step());
    if (!row) return out;
    // SQLite's JSON functions take bodies our reader refuses (invalid UTF-8, deeper nesting): such
    // an entry is left out rather than failing every window's snapshot. Its request id and shop
    // are named, never its text.
    base::Result<json> entry = base::parse(q.column_text(2));
    if (!entry.ok()) {
      base::log::warn("outbox", "an unsettled entry of " + std::string(q.column_text(0)) + " (" +
                                    std::string(q.column_text(1)) + ") is unreadable and left out: " + entry.error());
      continue;
    }
    out.push_back(std::move(*entry));
  }
}

bool valid_request_id(std::string_view id) {
  if (id.size() == 32) {
    for (char c : id)
      if (!is_hex(c)) return false;
    return true;
  }
  if (id.size() == 38) return id.front() == '{' && id.back() == '}' && hyphenated_uuid(id.substr(1, 36));
  constexpr std::string_view kUrn = "urn:uuid:";
  if (id.size() == kUrn.size() + 36)
    return base::iequals_ascii(id.substr(0, kUrn.size()), kUrn) && hyphenated_uuid(id.substr(kUrn.size()));
  return hyphenated_uuid(id);
}

std::string refusal_text(std::string_view reason) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < reason.size() && count < kReasonChars;) {
    const auto lead = static_cast<unsigned char>(reason[i]);
    const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    const std::string_view ch = reason.substr(i, len);
    i += len;
    // C0 controls and DEL, and the C1 controls U+0080 to U+009F (0xC2 0x80 to 0xC2 0x9F).
    const bool control = (len == 1 && (lead < 0x20 || lead == 0x7F)) ||
                         (len == 2 && lead == 0xC2 && ch.size() == 2 && static_cast<unsigned char>(ch[1]) < 0xA0);
    if (control) continue;
    kept.append(ch);
    ++count;
  }
  if (kept.empty()) return kRefusedNoReason;
  return "发送失败：" + kept;
}

base::Result<json> send_im_message(const State& state, const json& payload, const std::string& account_id,
                                   const ExecutorConfig& config) {
  // Preparation: nothing is written or sent until every check has passed.
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  const json* image_member = base::member(payload, "image");
  const bool picture = image_member != nullptr && !image_member->is_null();
  const std::string text = picture ? std::string(kPictureText) : std::string(base::json_text(payload, "text"));
  const std::string_view label = picture ? kSendImageLabel : kSendTextLabel;
  BASE_ASSIGN_OR_RETURN(std::string request_id, base::required_text(payload, "requestId", 80));
  if (!valid_request_id(request_id)) return base::fail(kBadRequestId);

  json chat;
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    BASE_ASSIGN_OR_RETURN(chat, store::get_record(db.conn(), store::kind::kSessions, account_id, session_id));
  }
  const std::string uuid = "-" + std::to_string(base::now_ms()) + request_id;
  BASE_ASSIGN_OR_RETURN(im::SendRequest request, im::build_text_send_request(account_id, chat, text, uuid));
  if (picture) BASE_TRY(im::attach_image_payload(request, *image_member));

  // A picture entry carries its image from its first write on.
  json entry = {{"id", request_id},  {"accountId", account_id}, {"sessionId", session_id},
                {"text", text},      {kStatus, "preparing"},    {"time", base::now_ms()}};
  if (picture) entry["image"] = *image_member;

  // The outbox lookup and the entry's first write are one write transaction: the operation lock
  // serialises sends within this process only, and another instance of the program on the same
  // data folder must either see this entry or have written its own before this lookup. Only a
  // missing entry lets the send go on: an entry that cannot be read may be an attempt whose
  // outcome is unknown.
  std::optional<json> stored;
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    store::Connection& conn = db.conn();
    BASE_TRY(store::with_transaction(conn, [&]() -> base::Status {
      BASE_ASSIGN_OR_RETURN(stored, store::find_record(conn, store::kind::kOutbox, account_id, request_id));
      if (stored) return base::ok();
      BASE_TRY(store::put_record(conn, store::kind::kOutbox, account_id, request_id, entry));
      if (picture) return base::ok();
      // The text survives a failed send as the chat's draft.
      const json draft = {{"id", session_id}, {"accountId", account_id}, {"sessionId", session_id},
                          {"text", text},     {"time", base::now_ms()}};
      return store::put_record(conn, store::kind::kDrafts, account_id, session_id, draft);
    }));
  }
  if (stored) {
    const json* stored_session = base::member(*stored, "sessionId");
    const json* stored_text = base::member(*stored, "text");
    const json* stored_image = base::member(*stored, "image");
    const bool same_image = (stored_image == nullptr && !picture) ||
                            (stored_image != nullptr && picture && base::json_equal(*stored_image, *image_member));
    if (!stored_session || !stored_session->is_string() || *stored_session != session_id || !stored_text ||
        !stored_text->is_string() || *stored_text != text || !same_image)
      return base::fail(kRequestIdTaken);
    if (base::json_text(*stored, kStatus) == "sent") {
      const json* result = base::member(*stored, "result");
      return result ? *result : json(nullptr);
    }
    return base::fail(kAlreadyTried);
  }
  BASE_ASSIGN_OR_RETURN(mtop::CookieJar jar, load_cookies(state, account_id));
  BASE_ASSIGN_OR_RETURN(json account, load_account(state, account_id));

  // The channel. The gateway may have refreshed the jar whatever the connection came to.
  base::Result<im::Channel> channel = open_channel(state, jar, base::json_text(account, "imDeviceId"), config);
  if (base::Status saved = save_cookies(state, account_id, jar); !saved.ok()) {
    if (channel.ok()) im::close(*channel);
    return saved.take_error();
  }
  if (!channel.ok()) {
    BASE_TRY(settle(state, entry, account_id, label, store::kAuditFailed, kNotConnectedDetail));
    return channel.take_error();
  }
  Outcome outcome;
  {
    ChannelScope closing(*channel);
    entry[kStatus] = "submitted";
    BASE_TRY(put_locked(state, store::kind::kOutbox, account_id, request_id, entry));
    const std::string mid = im::new_mid();
    if (im::send_frame(*channel, im::request_frame(im::kSendPath, request, mid)).ok()) {
      outcome = judge_reply(im::await_reply(*channel, mid));
    } else {
      outcome = {Outcome::Kind::uncertain, im::send_outcome_unknown("frame not written").message, {}};
    }
  }
  // The channel is closed: from here on only the local record of the outcome is written.

  if (outcome.kind == Outcome::Kind::refused) {
    BASE_TRY(settle(state, entry, account_id, label, store::kAuditFailed, kRefusedDetail));
    return base::fail(outcome.text);
  }
  if (outcome.kind == Outcome::Kind::uncertain) {
    // The message may have arrived: a failed local write must not turn the answer into one the
    // interface would read as "nothing sent". The entry then stays "submitted", refused as well.
    (void)settle(state, entry, account_id, label, store::kAuditUnknown, kUncertainDetail);
    return base::fail(outcome.text);
  }

  const json& body = outcome.body;
  if (const json* receipt = base::member(body, "uuid"); receipt && *receipt != request.at(0).at("uuid")) {
    (void)settle(state, entry, account_id, label, store::kAuditUnknown, kMismatchDetail);
    return base::fail(kReceiptMismatch);
  }

  const std::string message_id = normalize::text_at(body, {"messageId"});
  const std::int64_t time = message_time(body);
  json message = {{"id", message_id}, {"accountId", account_id}, {"sessionId", session_id}, {"text", text},
                  {"mine", true},     {"source", "im"},          {"time", time},            {"delivery", "sent"}};
  if (picture) {
    const json* url = base::member(*image_member, "url");
    message["imageUrl"] = url ? *url : json(nullptr);
  }
  json sent = entry;
  sent[kStatus] = "sent";
  sent["time"] = time;
  sent["result"] = message;

  // Confirmed by the marketplace: whatever fails locally now, the answer must say that the message
  // went out, so that nobody sends it again.
  auto db = lock_database(state);
  if (!db.ok()) return base::fail(kSavedRemotelyOnly);
  store::Connection& conn = db->conn();
  base::Status saved = store::with_transaction(conn, [&]() -> base::Status {
    BASE_TRY(store::put_record(conn, store::kind::kMessages, account_id, message_id, message));
    BASE_ASSIGN_OR_RETURN(json current, store::get_record(conn, store::kind::kSessions, account_id, session_id));
    if (!current.is_object()) return base::fail(kSavedRemotelyOnly);
    if (auto recent = current.find("recentMessageIds");
        recent != current.end() && recent->is_array() &&
        std::find(recent->begin(), recent->end(), message_id) == recent->end())
      recent->push_back(message_id);
    current["lastText"] = text;
    current["lastMessageId"] = message_id;
    current["time"] = time;
    current["sortTime"] = time;
    BASE_TRY(store::put_record(conn, store::kind::kSessions, account_id, session_id, current));
    if (!picture) {
      BASE_ASSIGN_OR_RETURN(std::optional<json> draft,
                            store::find_record(conn, store::kind::kDrafts, account_id, session_id));
      // A draft edited while the message was on its way is the seller's new text: it stays.
      if (draft && base::member(*draft, "text") && (*draft)["text"] == text)
        BASE_TRY(store::delete_record(conn, store::kind::kDrafts, account_id, session_id));
    }
    BASE_TRY(store::put_record(conn, store::kind::kOutbox, account_id, request_id, sent));
    if (!picture) BASE_TRY(settle_replaced(conn, account_id, session_id, text, request_id));
    return store::append_audit(conn, account_id, label, store::kAuditSuccess, kSentDetail);
  });
  if (!saved.ok()) return base::fail(kSavedRemotelyOnly);
  return message;
}

}  // namespace service
