/*
 * Builds the cloud copy of records and the texts that carry them: a kind's synced fields are kept
 * only where their values travel, with the card cut down to its three texts, and a copy is keyed
 * by kind, shop and id. filter_cloud_fields works on parsed JSON, while live_copy_text gives the
 * same result straight from a stored compact body by walking member boundaries with value_end
 * instead of parsing. live_shops picks the live shops, and collect_local_records uses it to gather
 * every live shop's copies. upload_body wraps an entry for sending, and check_pulled_copy measures
 * pulled copies against the same limit.
 */
#include "maker/cloud/records.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "store/device_photo.hpp"
#include "store/kinds.hpp"
#include "store/record_text.hpp"
#include "store/records.hpp"

namespace cloud {
namespace {

using base::json;

// The list fields whose arrays of texts travel; any other array stays local.
bool is_text_list_field(std::string_view field) {
  // Only these four names can carry a list; an array under any other field never travels, even
  // when it holds only texts.
  return field == "deviceIds" || field == "tags" || field == "keywords" || field == "recipients";
}

// An empty array counts as all texts, so an empty list of one of these fields travels.
bool all_texts(const json& array) {
  for (const json& e : array)
    if (!e.is_string()) return false;
  return true;
}

// The copy always has exactly these three keys, and each one is a text. For example,
// {"title":"A","button":3,"x":1} becomes title "A", description "" and button "", with "x"
// dropped.
json card_copy(const json& card) {
  json out = json::object();
  for (const char* key : {"title", "description", "button"}) {
    const json* v = base::member(card, key);
    out[key] = v && v->is_string() ? *v : json("");
  }
  return out;
}

// Compared as plain chars, so any byte outside ASCII, such as one of a multi-byte UTF-8 character,
// is refused.
bool id_byte_allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '@' || c == '-';
}

std::string text_member(const json& object, std::string_view key) {
  const json* v = base::member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Whether a value of one of the kind's cloud fields travels: an object only as the card, a list
// only where the field is a list of texts and it holds texts only, anything else as it is.
bool travels(std::string_view field, const json& value) {
  if (value.is_object()) return field == "card";
  if (value.is_array()) return is_text_list_field(field) && all_texts(value);
  return true;
}

// What travels of a value that does: the card's own copy, anything else unchanged.
json travelling_value(const json& value) {
  return value.is_object() ? card_copy(value) : value;
}

// The end of the JSON value that starts at `at` in a text in the stored form (compact and
// valid): the index just after it.
std::size_t value_end(std::string_view text, std::size_t at) {
  // A backslash skips the byte after it, so an escaped quote does not end the string. For `"a\"b"`
  // starting at 0, the result is 6.
  const auto string_end = [&](std::size_t i) {  // i at the opening quote
    for (++i; i < text.size() && text[i] != '"'; ++i)
      if (text[i] == '\\') ++i;
    return i + 1;
  };
  if (text[at] == '"') return string_end(at);
  // A number, true, false or null runs up to the next separator. This holds only because the
  // stored form has no spaces.
  if (text[at] != '{' && text[at] != '[') {
    std::size_t i = at;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
    return i;
  }
  // Quotes are skipped whole, so brackets inside strings do not change the depth. For "[1,[2]]" at
  // 0, the depth goes 1, 2, 1, 0 and the result is 7.
  int depth = 0;
  for (std::size_t i = at; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      i = string_end(i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return text.size();
}

// Whether an array in the stored form holds texts only.
bool all_text_items(std::string_view array) {
  // The walk starts just past the '[', so "[]" gives true. ["a",1] fails at the 1 because it is
  // not a quote.
  for (std::size_t i = 1; i < array.size() && array[i] != ']';) {
    if (array[i] != '"') return false;
    i = value_end(array, i);
    if (i < array.size() && array[i] == ',') ++i;
  }
  return true;
}

}  // namespace

std::span<const std::string_view> cloud_fields(std::string_view kind) {
  // A kind that does not sync gets no fields, so both filters give it an empty object.
  return store::is_synced_kind(kind) ? store::synced_fields(kind) : std::span<const std::string_view>{};
}

json filter_cloud_fields(std::string_view kind, const json& record) {
  json copy = json::object();
  if (!record.is_object()) return copy;
  for (std::string_view field : cloud_fields(kind)) {
    auto it = record.find(field);
    // A field the record lacks is left out of the copy, not set to null, and copied fields follow
    // the kind's field order.
    if (it != record.end() && travels(field, *it)) copy[std::string(field)] = travelling_value(*it);
  }
  return copy;
}

json filter_cloud_fields(std::string_view kind, json&& record) {
  // The same copy, made by dropping what does not travel rather than copying what does.
  if (!record.is_object()) return json::object();
  const std::span<const std::string_view> fields = cloud_fields(kind);
  // erase hands back the next member, which keeps the walk valid while members are removed.
  for (auto it = record.begin(); it != record.end();) {
    const std::string& name = it.key();
    if (std::find(fields.begin(), fields.end(), name) == fields.end() || !travels(name, *it)) {
      it = record.erase(it);
      continue;
    }
    // Only the card can still be an object here, because travels refused every other object.
    if (it->is_object()) *it = card_copy(*it);
    ++it;
  }
  return std::move(record);
}

bool is_valid_record_id(std::string_view id) {
  // "." and ".." are made only of allowed bytes, so they have to be refused by name before the
  // byte check.
  if (id.empty() || id.size() > kMaxRecordIdBytes || id == "." || id == "..") return false;
  for (char c : id)
    if (!id_byte_allowed(c)) return false;
  return true;
}

base::Result<RecordKey> record_key(const json& cloud_record) {
  const json* kind = base::member(cloud_record, "kind");
  const json* account = base::member(cloud_record, "accountId");
  const json* id = base::member(cloud_record, "id");
  if (!kind || !kind->is_string() || !account || !account->is_string() || !id || !id->is_string()) {
    return base::fail(kInvalidCloudKey);
  }
  RecordKey key{kind->get<std::string>(), account->get<std::string>(), id->get<std::string>()};
  // A demo shop is refused even when its id is well formed.
  if (!store::is_synced_kind(key.kind) || !is_valid_record_id(key.account) || !is_valid_record_id(key.id) ||
      store::is_demo_account(key.account)) {
    return base::fail(kInvalidCloudKey);
  }
  return key;
}

base::Result<std::string> upload_body(const json& entry, std::int64_t expected_version) {
  BASE_ASSIGN_OR_RETURN(std::string entry_text, base::dump(entry));
  return upload_body_from_text(entry_text, expected_version);
}

std::string upload_body_from_text(std::string_view entry_text, std::int64_t expected_version) {
  // The compact form of {"data": entry, "expectedVersion": version}, keys in byte order.
  std::string body;
  // The wrapper adds 28 bytes, `{"data":`, `,"expectedVersion":` and `}`, plus at most 20 for an
  // int64 such as -9223372036854775808. That makes 48, so one reserve is enough.
  body.reserve(entry_text.size() + 48);
  // For an entry text of null and version 3, the body is {"data":null,"expectedVersion":3}.
  body.append(R"({"data":)").append(entry_text).append(R"(,"expectedVersion":)");
  body.append(std::to_string(expected_version)).push_back('}');
  return body;
}

base::Status check_pulled_copy(std::string_view kind, const json& copy, std::int64_t version) {
  base::Result<std::string> body = upload_body(copy, version);
  // A copy that cannot be dumped is refused the same way. The size is counted on the whole body
  // with the pulled version, just as an upload would be.
  if (!body.ok() || body->size() > kMaxUploadBytes) return base::fail(kInvalidCloudContent);
  // The device photo is checked only for rental devices, and only when the copy has one.
  if (kind == store::kind::kRentalDevices) {
    if (const json* photo = base::member(copy, "photoData")) {
      if (!store::check_device_photo(*photo).ok()) return base::fail(kInvalidCloudContent);
    }
  }
  return base::ok();
}

base::Result<json> local_record(store::Connection& conn, const RecordKey& key) {
  BASE_ASSIGN_OR_RETURN(std::optional<json> record, store::find_record(conn, key.kind, key.account, key.id));
  // A missing record gives JSON null as a success, which keeps it apart from a read error.
  if (!record) return json(nullptr);
  json copy = filter_cloud_fields(key.kind, *record);
  // Set after filtering, so the key's account always replaces whatever the record held.
  copy["accountId"] = key.account;
  return copy;
}

LiveShops live_shops(const std::vector<json>& accounts) {
  LiveShops live;
  for (const json& account : accounts) {
    const json* mode = base::member(account, "mode");
    if (mode && mode->is_string() && *mode == "live") live.insert(text_member(account, "id"));
  }
  return live;
}

std::optional<std::pair<RecordKey, json>> live_copy(std::string_view kind, json record, const LiveShops& live) {
  // A shop record is its own shop, so it is found by its id rather than by accountId.
  std::string shop = text_member(record, kind == store::kind::kAccounts ? "id" : "accountId");
  if (live.count(shop) == 0) return std::nullopt;
  json copy = filter_cloud_fields(kind, std::move(record));
  copy["accountId"] = shop;
  RecordKey key{std::string(kind), std::move(shop), text_member(copy, "id")};
  return std::pair<RecordKey, json>{std::move(key), std::move(copy)};
}

std::optional<std::pair<RecordKey, std::string>> live_copy_text(std::string_view kind, std::string_view body,
                                                                std::string_view shop) {
  // The shortest possible object is "{}".
  if (body.size() < 2 || body.front() != '{') return std::nullopt;
  const std::span<const std::string_view> fields = cloud_fields(kind);
  constexpr std::string_view kAccountId = "accountId";
  std::string out;
  out.reserve(body.size() + shop.size() + 16);
  out += '{';
  std::string_view id;
  bool account_placed = false;
  // The members keep their order (the stored form's, by name), and the shop goes in as
  // `accountId` at its place among them.
  const auto place_account = [&] {
    if (out.size() > 1) out += ',';
    out += "\"accountId\":";
    store::append_json_text(out, shop);
    account_placed = true;
  };
  // Each member is a quoted name, a colon and a value. name_end + 1 steps over the colon, which
  // only works in the compact form.
  for (std::size_t i = 1; i < body.size() && body[i] != '}';) {
    const std::size_t member = i;
    const std::size_t name_end = value_end(body, i);
    // The quotes are cut off. For `"id":"x"` with the member at 1, name_end is 5 and the name is
    // the 2 bytes "id".
    const std::string_view name = body.substr(member + 1, name_end - member - 2);
    // A name written with an escape would not compare equal to the field name it stands for, so
    // the caller parses such a body instead.
    if (name.find('\\') != std::string_view::npos) return std::nullopt;
    const std::size_t start = name_end + 1;
    i = value_end(body, start);
    const std::string_view value = body.substr(start, i - start);
    if (i < body.size() && body[i] == ',') ++i;
    // The shop is placed before the first name that sorts at or after "accountId", which keeps the
    // byte order of the stored form. For names "a" and "id", it goes between them. A stored
    // accountId is then skipped, so only the shop's value appears.
    if (!account_placed && name >= kAccountId) place_account();
    if (name == kAccountId || std::find(fields.begin(), fields.end(), name) == fields.end()) continue;
    // A card has to be rebuilt by card_copy, so its text cannot be copied as it is. Any other
    // object does not travel.
    if (value.front() == '{') {
      if (name == "card") return std::nullopt;
      continue;
    }
    if (value.front() == '[' && !(is_text_list_field(name) && all_text_items(value))) continue;
    // The key's id is taken as the raw text between the quotes, and an escaped id is refused so
    // that it always equals the parsed text.
    if (name == "id" && value.front() == '"') {
      if (value.find('\\') != std::string_view::npos) return std::nullopt;
      id = value.substr(1, value.size() - 2);
    }
    if (out.size() > 1) out += ',';
    // Name, colon and value are copied byte for byte from the body.
    out.append(body, member, start + value.size() - member);
  }
  // Reached when every name sorts before "accountId", so the shop ends up last.
  if (!account_placed) place_account();
  out += '}';
  return std::pair<RecordKey, std::string>{RecordKey{std::string(kind), std::string(shop), std::string(id)},
                                           std::move(out)};
}

base::Result<std::vector<std::pair<std::string_view, json>>> collect_local_records(store::Connection& conn) {
  BASE_ASSIGN_OR_RETURN(std::vector<json> accounts, store::list_records(conn, store::kind::kAccounts));
  const LiveShops live = live_shops(accounts);
  std::vector<std::pair<std::string_view, json>> out;
  // Records of other shops (the demo workspace's, a removed shop's) are passed over unread.
  const auto is_live = [&live](std::string_view shop) { return live.count(shop) > 0; };
  for (std::string_view kind : store::kSyncedKinds) {
    std::vector<json> listed;
    if (kind == store::kind::kAccounts) {
      // The accounts already read are reused once live is built from them. live_copy then drops
      // the shops that are not live.
      listed = std::move(accounts);
    } else {
      BASE_ASSIGN_OR_RETURN(listed, store::list_records_of(conn, kind, "accountId", is_live));
    }
    for (json& record : listed) {
      std::optional<std::pair<RecordKey, json>> taken = live_copy(kind, std::move(record), live);
      if (taken) out.emplace_back(kind, std::move(taken->second));
    }
  }
  return out;
}

}  // namespace cloud
