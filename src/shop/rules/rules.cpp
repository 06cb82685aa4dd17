/*
 * Matches buyer texts against keyword reply rules and turns the matches into reply drafts. Each
 * rule's keywords are brought to match form (trimmed, then lower-cased by ICU) once in
 * prepare_rule, and the text once in match_form, so prepared_matches only compares plain bytes, by
 * substring or equality. save_rule checks and stores a rule, remove_rule deletes one, and
 * test_rules lists the account's rules that match a sample text. run_rules sorts all rules by
 * priority and, in one transaction, calls write_rule_drafts, which writes at most one draft per
 * conversation whose latest message is a buyer's and has no draft yet.
 */
#include "shop/rules/rules.hpp"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "core/state.hpp"
#include "base/clock.hpp"
#include "base/codec.hpp"
#include "base/text.hpp"
#include "store/database.hpp"
#include "store/kinds.hpp"
#include "store/records.hpp"

namespace service {
namespace {

using base::json;

// Longest keyword a saved rule may hold, in bytes of the untrimmed text.
constexpr std::size_t kKeywordLimit = 100;
// Most keywords a saved rule may hold; save_rule also refuses an empty list.
constexpr std::size_t kMaxKeywords = 20;

// Deleter that lets the static map below be closed through ucasemap_close when the program ends.
struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The locale-neutral lower-case mapping of ICU. The map is only read after it is made, which ICU
// allows from any number of threads.
const UCaseMap* root_case_map() {
  // A function-local static is built once, and C++ makes that first build thread-safe; if ICU
  // fails to open the map it holds nullptr, and lower then returns texts unchanged.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* made = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? made : nullptr);
  }();
  return map.get();
}

std::string lower(std::string_view text) {
  const UCaseMap* map = root_case_map();
  // Without a map, or for an empty text, the input is returned as it is.
  if (map == nullptr || text.empty()) return std::string(text);
  // Lower-casing grows a text by at most a factor of three (U+0130 is two bytes, its mapping
  // three); one retry with the size ICU asks for covers anything else.
  std::string out(text.size() * 3 + 4, '\0');
  // Two tries at most: the first with the size estimate, the second with the exact size ICU
  // reported; if even that overflows, the loop ends and the text comes back unchanged.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                           static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs; one byte more is allowed for the terminating
      // NUL.
      out.assign(static_cast<std::size_t>(n) + 1, '\0');
      continue;
    }
    // Any other ICU failure falls back to the original text, so matching still works, only
    // case-sensitively.
    if (U_FAILURE(status)) return std::string(text);
    // n is the number of bytes written; the unused tail of the buffer is cut off.
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(text);
}

// A missing or non-integer priority counts as 0, so such rules sort after every positive priority.
std::int64_t priority_of(const json& rule) { return base::int_member(rule, "priority").value_or(0); }

// A message without an integer time counts as time 0 and loses to any timed message.
std::int64_t time_of(const json& message) { return base::int_member(message, "time").value_or(0); }

}  // namespace

// Trimming comes before lower-casing; e.g. "  Price? " becomes "price?".
std::string match_form(std::string_view text) { return lower(base::trim(text)); }

// A non-object rule, or missing or non-array keywords, yields an empty list, which leaves the rule
// unusable.
std::vector<std::string> normalized_keywords(const json& rule) {
  std::vector<std::string> out;
  const json* keywords = rule.is_object() ? base::member(rule, "keywords") : nullptr;
  if (keywords == nullptr || !keywords->is_array()) return out;
  for (const json& k : *keywords) {
    if (!k.is_string()) continue;
    std::string form = match_form(k.get_ref<const std::string&>());
    // Blank keywords are dropped because an empty string is found in every text and would match
    // anything.
    if (!form.empty()) out.push_back(std::move(form));
  }
  return out;
}

bool has_invalid_keyword(const json& keywords) {
  return std::any_of(keywords.begin(), keywords.end(), [](const json& k) {
    if (!k.is_string()) return true;
    const auto& text = k.get_ref<const std::string&>();
    // The size is taken before trimming, so a keyword padded with spaces past 100 bytes is refused
    // even if its trimmed text is short.
    return text.size() > kKeywordLimit || base::trim(text).empty();
  });
}

namespace {

// A rule made ready for matching once, however many texts it is matched against.
struct PreparedRule {
  // Points into the caller's rules; the rules must outlive this struct, as they do in
  // write_rule_drafts.
  const json* rule;
  bool usable;  // enabled and with at least one keyword
  std::vector<std::string> keywords;
  // Compared with "all" and "exact"; any other value, a missing one included, matches as "any".
  std::string_view mode;
};

PreparedRule prepare_rule(const json& rule) {
  // Starts unusable with no keywords; only the checks below can make it usable.
  PreparedRule p{&rule, false, {}, base::json_text(rule, "matchMode")};
  // Only an enabled member that is exactly true counts; a missing or non-boolean value leaves the
  // rule disabled.
  if (!rule.is_object() || base::bool_member(rule, "enabled") != true) return p;
  p.keywords = normalized_keywords(rule);
  p.usable = !p.keywords.empty();
  return p;
}

// `prepared_text` is already in match form.
bool prepared_matches(const PreparedRule& rule, const std::string& prepared_text) {
  if (!rule.usable) return false;
  const auto contained = [&](const std::string& k) { return prepared_text.find(k) != std::string::npos; };
  // "all" needs every keyword inside the text; e.g. keywords "price" and "size" match "what price
  // and size?" but not "what price?".
  if (rule.mode == "all") return std::all_of(rule.keywords.begin(), rule.keywords.end(), contained);
  // "exact" needs the whole text, in match form, to equal one keyword.
  if (rule.mode == "exact") {
    return std::any_of(rule.keywords.begin(), rule.keywords.end(),
                       [&](const std::string& k) { return k == prepared_text; });
  }
  return std::any_of(rule.keywords.begin(), rule.keywords.end(), contained);
}

}  // namespace

// Prepares the rule anew on each call; write_rule_drafts prepares each rule once and reuses it.
bool rule_matches(const json& rule, std::string_view text) {
  return prepared_matches(prepare_rule(rule), match_form(text));
}

std::vector<json> retain_matching_rules(std::vector<json> rules, std::string_view account_id, std::string_view text) {
  // Rules of other accounts go too; erase_if keeps the order of the rules that stay.
  std::erase_if(rules, [&](const json& rule) {
    return base::json_text(rule, "accountId") != account_id || !rule_matches(rule, text);
  });
  return rules;
}

void sort_rules_by_priority(std::vector<json>& rules) {
  // Descending by priority; stable_sort keeps the stored order among equals, e.g. priorities 5,
  // 10, 5 become 10, then the first 5, then the second.
  std::stable_sort(rules.begin(), rules.end(),
                   [](const json& a, const json& b) { return priority_of(a) > priority_of(b); });
}

base::Result<json> save_rule(const State& state, const json& payload) {
  // The account must exist before anything else is checked.
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_TRY(load_account(state, account_id));
  std::string id;
  // An id given is kept; a missing or empty one gets a fresh UUID v4.
  if (!base::json_text(payload, "id").empty()) {
    BASE_ASSIGN_OR_RETURN(id, base::required_text(payload, "id", 100));
  } else {
    id = base::uuid_v4();
  }
  // The keywords are judged before any other field, so the editor shows their message first.
  const json* keywords = base::member(payload, "keywords");
  // Missing or non-array keywords get their own message; an empty list, more than 20 items or any
  // bad item get kKeywordsInvalid.
  if (keywords == nullptr || !keywords->is_array()) return base::fail(kKeywordsMissing);
  if (keywords->empty() || keywords->size() > kMaxKeywords || has_invalid_keyword(*keywords)) {
    return base::fail(kKeywordsInvalid);
  }
  BASE_ASSIGN_OR_RETURN(std::string name, base::required_text(payload, "name", 120));
  BASE_ASSIGN_OR_RETURN(std::string reply, base::required_text(payload, "reply", 4000));
  const std::string_view mode = base::json_text(payload, "matchMode");
  // A fraction, a text or an integer beyond the signed 64-bit range all count as 0.
  const std::int64_t level = std::clamp<std::int64_t>(base::int_member(payload, "priority").value_or(0), 0, 100);
  // Keywords are stored as given, untrimmed and in their own case; match form is made at match
  // time. enabled defaults to true, and matchMode is stored as one of the three known modes.
  json rule = {{"id", id},
               {"accountId", account_id},
               {"name", name},
               {"keywords", *keywords},
               {"reply", reply},
               {"enabled", base::bool_member(payload, "enabled").value_or(true)},
               {"matchMode", mode == "all" ? "all" : mode == "exact" ? "exact" : "any"},
               {"priority", level}};
  // The database is locked only after every field has passed its check.
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  BASE_TRY(store::put_record(db.conn(), store::kind::kRules, account_id, id, rule));
  return rule;
}

base::Result<json> remove_rule(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_ASSIGN_OR_RETURN(std::string id, base::required_text(payload, "id", 100));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  // Unlike save_rule, no account lookup happens first.
  BASE_TRY(store::delete_record(db.conn(), store::kind::kRules, account_id, id));
  return json{{"ok", true}};
}

base::Result<json> test_rules(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_TRY(load_account(state, account_id));
  BASE_ASSIGN_OR_RETURN(std::string text, base::required_text(payload, "text", 8000));
  std::vector<json> rules;
  {
    BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
    // The rules of every account are listed, and retain_matching_rules keeps only this account's;
    // the block releases the database lock before matching. The result is in stored order, not
    // sorted by priority.
    BASE_ASSIGN_OR_RETURN(rules, store::list_records(db.conn(), store::kind::kRules));
  }
  json matches = json::array();
  for (json& rule : retain_matching_rules(std::move(rules), account_id, text)) matches.push_back(std::move(rule));
  return json{{"matches", std::move(matches)}};
}

base::Status write_rule_drafts(store::Connection& conn, std::string_view account_id, const std::vector<json>& rules,
                               const std::vector<json>& sessions, const std::vector<json>& messages,
                               std::int64_t& count) {
  // The latest message of each of the account's conversations, in one pass: the greatest time,
  // and on equal times the one stored later.
  std::unordered_map<std::string_view, const json*> latest;
  for (const json& message : messages) {
    if (base::json_text(message, "accountId") != account_id) continue;
    const json*& best = latest[base::json_text(message, "sessionId")];
    if (best == nullptr || time_of(message) >= time_of(*best)) best = &message;
  }
  std::vector<PreparedRule> prepared;
  for (const json& rule : rules) {
    // prepared keeps the sorted order of rules, so find_if below takes the highest-priority match.
    if (base::json_text(rule, "accountId") == account_id) prepared.push_back(prepare_rule(rule));
  }
  for (const json& session : sessions) {
    if (base::json_text(session, "accountId") != account_id) continue;
    const std::string_view sid = base::json_text(session, "id");
    const auto found = latest.find(sid);
    // Sessions without a message of this account get no draft.
    if (found == latest.end()) continue;
    const json& message = *found->second;
    // mine must be exactly false; a message with mine missing counts as the seller's and is
    // skipped.
    if (base::bool_member(message, "mine") != false) continue;  // only a buyer's message
    BASE_ASSIGN_OR_RETURN(std::optional<json> draft, store::find_record(conn, store::kind::kDrafts, account_id, sid));
    if (draft) continue;  // typed by the seller or written before: never replaced
    const std::string text = match_form(base::json_text(message, "text"));
    const auto found_rule = std::find_if(prepared.begin(), prepared.end(),
                                         [&](const PreparedRule& r) { return prepared_matches(r, text); });
    if (found_rule == prepared.end()) continue;
    const json* rule = found_rule->rule;
    // The dedup key joins account, session, message and rule ids, e.g. "a1:s9:m42:r7"; once
    // inserted, the same rule never drafts again for that message, even after the draft is
    // removed.
    std::string key = std::string(account_id) + ":" + std::string(sid) + ":" +
                      std::string(base::json_text(message, "id")) + ":" + std::string(base::json_text(*rule, "id"));
    BASE_ASSIGN_OR_RETURN(bool fresh, store::insert_dedup(conn, key));
    if (!fresh) continue;
    const json* reply = base::member(*rule, "reply");
    const json* rule_id = base::member(*rule, "id");
    // The draft's id is the session id, so each conversation holds one draft at most.
    json out = {{"id", sid},
                {"accountId", account_id},
                {"sessionId", sid},
                {"text", reply ? *reply : json(nullptr)},
                {"time", base::now_ms()},
                {"ruleId", rule_id ? *rule_id : json(nullptr)}};
    BASE_TRY(store::put_record(conn, store::kind::kDrafts, account_id, sid, out));
    ++count;
  }
  // The audit row is written even when count is 0.
  return store::append_audit(conn, account_id, "规则生成草稿", store::kAuditSuccess,
                             "生成 " + std::to_string(count) + " 条草稿，未发送消息");
}

base::Result<json> run_rules(const State& state, const json& payload) {
  BASE_ASSIGN_OR_RETURN(std::string account_id, base::required_text(payload, "accountId", 100));
  BASE_TRY(load_account(state, account_id));
  BASE_ASSIGN_OR_RETURN(store::DatabaseGuard db, lock_database(state));
  store::Connection& conn = db.conn();
  // Every account's rules are listed; write_rule_drafts keeps only those of this account.
  BASE_ASSIGN_OR_RETURN(std::vector<json> rules, store::list_records(conn, store::kind::kRules));
  sort_rules_by_priority(rules);
  BASE_ASSIGN_OR_RETURN(std::vector<json> messages, store::list_records(conn, store::kind::kMessages));
  BASE_ASSIGN_OR_RETURN(std::vector<json> sessions, store::list_records(conn, store::kind::kSessions));
  std::int64_t count = 0;
  // Drafts, dedup keys and the audit row are all written inside one transaction while the database
  // guard is held.
  return store::with_transaction(conn, [&]() -> base::Result<json> {
    BASE_TRY(write_rule_drafts(conn, account_id, rules, sessions, messages, count));
    return json{{"count", count}};
  });
}

}  // namespace service
