/*
 * Saves and removes the chat desk's local records: quick replies, buyer notes, conversation flags
 * and chat settings, none of them sent to the marketplace. run_local_desk_action first requires
 * that the account exists, then picks the handler by exact name. Each handler validates its
 * payload, builds the whole record anew and writes it through put, which holds the store lock for
 * that one write only. Buyer notes and conversation flags first confirm the conversation through
 * session_of. first_chars shortens optional texts to a count of UTF-8 characters instead of
 * refusing them.
 */
#include "shop/desk/local_desk.hpp"

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace desk {
namespace {

using base::json;

// Counts bytes of the note as sent, not characters, and nothing is trimmed before the check.
constexpr std::size_t kNoteLimitBytes = 12000;

base::Status put(const service::State& state, std::string_view kind, std::string_view account_id,
                 std::string_view id, const json& record) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  return store::put_record(db.conn(), kind, account_id, id, record);
}

base::Result<json> session_of(const service::State& state, std::string_view account_id, std::string_view session_id) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  return store::get_record(db.conn(), store::kind::kSessions, account_id, session_id);
}

base::Result<json> quick_save(const service::State& state, const std::string& account_id, const json& payload) {
  std::string id;
  // A non-empty id edits that reply, so the put overwrites it; a missing or empty id creates a new
  // reply under a fresh UUID.
  if (!base::json_text(payload, "id").empty()) {
    BASE_ASSIGN_OR_RETURN(id, base::required_text(payload, "id", 100));
  } else {
    id = base::uuid_v4();
  }
  BASE_ASSIGN_OR_RETURN(std::string name, base::required_text(payload, "name", 120));
  BASE_ASSIGN_OR_RETURN(std::string text, base::required_text(payload, "text", 12000));
  json record = {{"id", id},
                 {"accountId", account_id},
                 {"name", name},
                 {"text", text},
                 {"group", first_chars(base::json_text(payload, "group"), 40)},
                 {"shortcut", first_chars(base::json_text(payload, "shortcut"), 30)},
                 {"updatedAt", base::now_ms()}};
  BASE_TRY(put(state, store::kind::kQuickReplies, account_id, id, record));
  return record;
}

base::Result<json> quick_remove(const service::State& state, const std::string& account_id, const json& payload) {
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, service::lock_database(state));
  BASE_ASSIGN_OR_RETURN(std::string id, base::required_text(payload, "id", 100));
  // The lock is taken before the id is read, so the id check and the delete run under one hold.
  BASE_TRY(store::delete_record(db.conn(), store::kind::kQuickReplies, account_id, id));
  return json{{"ok", true}};
}

base::Result<json> customer_save(const service::State& state, const std::string& account_id, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  BASE_ASSIGN_OR_RETURN(json session, session_of(state, account_id, session_id));
  BASE_ASSIGN_OR_RETURN(std::string buyer_id, base::required_text(session, "buyerId", 100));
  const std::string_view note = base::json_text(payload, "note");
  // An over-long note is refused whole, unlike name and tags, which are cut to 60 and 180
  // characters.
  if (note.size() > kNoteLimitBytes) return base::fail(kNoteTooLong);
  // Keyed by the buyer, not the conversation, so every conversation with the same buyer shows the
  // same note.
  json record = {{"id", buyer_id},
                 {"accountId", account_id},
                 {"name", first_chars(base::json_text(payload, "name"), 60)},
                 {"note", note},
                 {"tags", first_chars(base::json_text(payload, "tags"), 180)},
                 {"updatedAt", base::now_ms()}};
  BASE_TRY(put(state, store::kind::kCustomers, account_id, buyer_id, record));
  return record;
}

base::Result<json> session_meta_save(const service::State& state, const std::string& account_id,
                                     const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string session_id, base::required_text(payload, "sessionId", 160));
  // Only the conversation's existence matters; its content is not used.
  BASE_TRY(session_of(state, account_id, session_id));
  // Both flags are always written: a save carrying only pinned sets done to false.
  json record = {{"id", session_id},
                 {"accountId", account_id},
                 {"pinned", base::bool_member(payload, "pinned").value_or(false)},
                 {"done", base::bool_member(payload, "done").value_or(false)}};
  BASE_TRY(put(state, store::kind::kSessionMeta, account_id, session_id, record));
  return record;
}

base::Result<json> chat_settings_save(const service::State& state, const std::string& account_id,
                                      const json& payload) {
  // One record per shop, keyed by the account id; an absent suggest means true and an absent sound
  // means false.
  json record = {{"id", account_id},
                 {"accountId", account_id},
                 {"suggest", base::bool_member(payload, "suggest").value_or(true)},
                 {"sound", base::bool_member(payload, "sound").value_or(false)},
                 {"updatedAt", base::now_ms()}};
  BASE_TRY(put(state, store::kind::kChatSettings, account_id, account_id, record));
  return record;
}

}  // namespace

// Each outer step passes one lead byte and then every following byte of the form 10xxxxxx.
// Example: "a中b" is 61 E4 B8 AD 62; with count 2 the steps end at 1 and then 4, giving "a中". A
// count of 0 gives "", and a count past the text's length gives the whole text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    // Step over the lead byte and its continuation bytes.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

base::Result<json> run_local_desk_action(const service::State& state, std::string_view action, const json& payload) {
  // Both the id and the account are checked before the action name, so an unknown action for a
  // missing account reports the account error.
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_TRY(service::load_account(state, account_id));
  if (action == "quick_save") return quick_save(state, account_id, payload);
  if (action == "quick_remove") return quick_remove(state, account_id, payload);
  if (action == "customer_save") return customer_save(state, account_id, payload);
  if (action == "session_meta_save") return session_meta_save(state, account_id, payload);
  if (action == "chat_settings_save") return chat_settings_save(state, account_id, payload);
  return base::fail(kUnknownDeskAction);
}

}  // namespace desk
