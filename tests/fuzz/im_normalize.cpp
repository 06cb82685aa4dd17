// IM answers: a conversation list, the history entries of a message page, and a message whose
// custom payload is the input. Records keep their shape whatever the answer holds: a session's id
// is its cid without the suffix and its buyer is never the shop; a message always has an id and a
// text; pictures stay on the CDN hosts; every record can be written out again.
#include <set>

#include "base/codec.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"
#include "market/im/normalize.hpp"
#include "market/im/send.hpp"

namespace {

constexpr const char* kAccount = "live-100";
constexpr const char* kOwnNumber = "100";

bool text_member(const base::json& r, const char* key) { return r.contains(key) && r.at(key).is_string(); }

bool image_ok(const base::json& r, const char* key) {
  if (!text_member(r, key)) return false;
  const std::string& url = r.at(key).get_ref<const std::string&>();
  return url.empty() || fuzz::on_image_cdn(url);
}

void check_session(const base::json& s) {
  FUZZ_CHECK(text_member(s, "cid") && !s.at("cid").get_ref<const std::string&>().empty());
  FUZZ_CHECK(s.at("id") == std::string(im::strip_im_suffix(s.at("cid").get_ref<const std::string&>())));
  FUZZ_CHECK(s.at("accountId") == kAccount && s.at("source") == "im");
  FUZZ_CHECK(text_member(s, "buyerId") && s.at("buyerId") != kOwnNumber);
  FUZZ_CHECK(s.at("userType") == 0 || s.at("userType") == 2);
  FUZZ_CHECK(s.at("notification").is_boolean());
  if (s.at("notification").get<bool>()) {
    FUZZ_CHECK(s.at("buyer") == "通知消息" && s.at("userType") == 2);
    FUZZ_CHECK(s.at("unread") == 0 || s.at("unread") == 1);
  }
  FUZZ_CHECK(s.at("recipients").is_array() && s.at("recipients").size() == 2);
  for (const auto& r : s.at("recipients")) FUZZ_CHECK(r.is_string());
  FUZZ_CHECK(s.at("sessionType").is_number_integer());
  FUZZ_CHECK(image_ok(s, "avatarUrl") && image_ok(s, "itemImageUrl"));
  FUZZ_CHECK(base::dump(s).ok());
}

void check_message(const base::json& entry, const base::json& m) {
  FUZZ_CHECK(text_member(m, "id") && !m.at("id").get_ref<const std::string&>().empty());
  FUZZ_CHECK(text_member(m, "text") && !m.at("text").get_ref<const std::string&>().empty());
  FUZZ_CHECK(m.at("mine").is_null() || m.at("mine").is_boolean());
  FUZZ_CHECK(m.at("isTip").is_boolean());
  FUZZ_CHECK(image_ok(m, "imageUrl"));
  const base::json& card = m.at("card");
  FUZZ_CHECK(card.is_null() || (card.is_object() && card.size() == 3 && text_member(card, "title") &&
                                text_member(card, "description") && text_member(card, "button")));
  const base::json* read = base::member(entry, "readStatus");
  FUZZ_CHECK(m.at("readStatus") == (read ? *read : base::json(nullptr)));
  FUZZ_CHECK(base::dump(m).ok());
}

// Appending ids keeps what the list held, adds every record's id, and never one twice.
void check_merge(const base::json& reply, const std::vector<base::json>& records) {
  base::json record = base::json::object();
  if (const base::json* ids = base::member(reply, "sessionIds")) record["sessionIds"] = *ids;
  const base::json before = record.contains("sessionIds") && record["sessionIds"].is_array() ? record["sessionIds"]
                                                                                              : base::json::array();
  im::merge_id_list(record, "sessionIds", records);
  const base::json& after = record["sessionIds"];
  FUZZ_CHECK(after.is_array() && after.size() >= before.size());
  std::set<std::string> seen;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i < before.size()) {
      FUZZ_CHECK(after[i] == before[i]);
    } else {
      FUZZ_CHECK(after[i].is_string() && !seen.count(after[i].get<std::string>()));
    }
    if (after[i].is_string()) seen.insert(after[i].get<std::string>());
  }
  for (const auto& r : records) FUZZ_CHECK(seen.count(std::string(base::json_text(r, "id"))));
}

}  // namespace

FUZZ_TARGET(im_normalize) {
  auto parsed = base::parse(input);
  if (parsed.ok()) {
    const base::json& reply = *parsed;
    auto sessions = im::normalize_conversations(kAccount, reply);
    if (sessions.ok()) {
      for (const auto& s : *sessions) check_session(s);
      check_merge(reply, *sessions);
    } else {
      const std::string& e = sessions.error();
      FUZZ_CHECK(e == "最近会话结构待适配，已保留本地缓存" || e == "会话类型待适配，已保留本地缓存" || e == "会话缺少编号");
    }
    if (const base::json* models = base::member(reply, "userMessageModels"); models && models->is_array()) {
      for (const auto& entry : *models) {
        auto m = im::normalize_message(kAccount, "s1", entry);
        if (m.ok())
          check_message(entry, *m);
        else
          FUZZ_CHECK(m.error() == "消息缺少编号");
      }
    }
  }

  // The input as a message's custom payload: any bytes decode to a payload or to none.
  const base::json entry{
      {"message",
       {{"messageId", "m1"},
        {"sender", {{"uid", "100@goofish"}}},
        {"content", {{"custom", {{"data", base::base64_encode(input)}, {"summary", "摘要"}}}}}}}};
  auto m = im::normalize_message(kAccount, "s1", entry);
  FUZZ_CHECK(m.ok());
  check_message(entry, *m);
  FUZZ_CHECK(m->at("mine") == true);
  FUZZ_CHECK(m->at("isTip") == (parsed.ok() && parsed->is_object() && parsed->contains("tip") &&
                                (*parsed)["tip"].is_object()));
}
