#pragma once
// IM answers into workspace records: the conversation list (`userConvs`) into Session records,
// history entries (`userMessageModels`) into Message records, and the id lists that tell the
// interface which records to show. The service reshapes these answers now and then, so every
// field is read by name and missing ones read as empty; only an unknown structure fails, and then
// the whole page fails so that the caller keeps its stored records.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace im {

// Longest custom payload (Base64 text) that is decoded.
inline constexpr std::size_t kMaxPayloadBytes = 2000000;

// One Session record per visible conversation with a newest message, in the list's order.
base::Result<std::vector<base::json>> normalize_conversations(std::string_view account_id, const base::json& reply);

// The Message record of one history entry.
base::Result<base::json> normalize_message(std::string_view account_id, std::string_view session_id,
                                           const base::json& entry);

// Appends the records' ids that `record[key]` does not hold yet, keeping what is there.
void merge_id_list(base::json& record, std::string_view key, const std::vector<base::json>& records);

// The JSON document inside a message's `content.custom.data` (strict Base64, then JSON), or
// nothing when it is absent, longer than kMaxPayloadBytes, or does not decode.
std::optional<base::json> decode_custom_payload(const base::json& message);

}  // namespace im
