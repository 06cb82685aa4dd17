#pragma once
// Keyword reply rules: the match of a buyer's text against a rule, and the four rule actions.
// A rule only ever writes a reply draft; nothing here sends a message.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sqlite.hpp"

namespace service {

struct State;

inline constexpr const char* kKeywordsMissing = "请填写关键词";
inline constexpr const char* kKeywordsInvalid = "请输入 1 至 20 个有效关键词，每个不超过 100 字节";

// The text trimmed of Unicode White_Space and put through the full Unicode lower-case mapping
// (context-sensitive, locale-neutral; not a case fold).
std::string match_form(std::string_view text);

// The rule's keywords in match form; elements that are not texts or are blank are dropped.
std::vector<std::string> normalized_keywords(const base::json& rule);

// True when the array holds something a saved rule may not: a non-text, a text longer than 100
// bytes (counted before trimming) or a blank one.
bool has_invalid_keyword(const base::json& keywords);

// Whether an enabled rule's keywords match the text ("all", "exact", anything else "any").
bool rule_matches(const base::json& rule, std::string_view text);

// The rules of the account that match the text, in the given order.
std::vector<base::json> retain_matching_rules(std::vector<base::json> rules, std::string_view account_id,
                                              std::string_view text);

// Highest priority first; equal priorities keep their order. Priority is the integer member, 0
// when it is missing or not an integer.
void sort_rules_by_priority(std::vector<base::json>& rules);

// `rule_save`, `rule_remove`, `rule_test`.
base::Result<base::json> save_rule(const State& state, const base::json& payload);
base::Result<base::json> remove_rule(const State& state, const base::json& payload);
base::Result<base::json> test_rules(const State& state, const base::json& payload);

// `rule_run`: drafts from the account's rules, in one transaction with their dedup keys and one
// audit row. {"count": drafts written}.
base::Result<base::json> run_rules(const State& state, const base::json& payload);

// The loop of `rule_run` over the account's conversations, inside the caller's transaction.
// `rules` sorted, `sessions` and `messages` in storage order. Adds the drafts written to `count`.
base::Status write_rule_drafts(store::Connection& conn, std::string_view account_id,
                               const std::vector<base::json>& rules, const std::vector<base::json>& sessions,
                               const std::vector<base::json>& messages, std::int64_t& count);

}  // namespace service
