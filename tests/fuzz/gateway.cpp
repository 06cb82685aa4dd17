// A gateway answer body, read as the call reads it and then normalised as items, sessions and an
// order. The answer's verdict follows its result codes (risk, then token, then login, then
// success); a body nested deeper than the JSON limit is malformed, not a crash; records keep
// their shape: an id, image URLs only on the CDN hosts, money null or whole non-negative fen.
#include <array>

#include "base/json.hpp"
#include "fuzz.hpp"
#include "market/mtop/mtop.hpp"
#include "market/normalize.hpp"

namespace {

using Kind = mtop::Answer::Kind;

// Depth and validity of a JSON text, found without building it.
struct DepthSax : nlohmann::json_sax<base::json> {
  int depth = 0;
  int deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

Kind expected_kind(const base::json& body) {
  std::string codes;
  bool success = false;
  if (body.is_object() && body.contains("ret") && body["ret"].is_array()) {
    bool first = true;
    for (const auto& e : body["ret"]) {
      if (!e.is_string()) continue;
      const std::string& s = e.get_ref<const std::string&>();
      codes += (first ? "" : ",") + s;
      first = false;
      success = success || s == "SUCCESS" || (s.size() >= 9 && s.compare(0, 9, "SUCCESS::") == 0);
    }
  }
  auto any = [&](std::initializer_list<std::string_view> list) {
    for (auto code : list)
      if (codes.find(code) != std::string::npos) return true;
    return false;
  };
  if (any({"RGV", "CAPTCHA", "RISK", "USER_VALIDATE", "ACCESS_DENIED"})) return Kind::risk;
  if (any({"TOKEN_EMPTY", "TOKEN_EXOIRED", "TOKEN_EXPIRED"})) return Kind::token_expired;
  if (any({"LOGIN", "SESSION_EXPIRED", "ILLEGAL_ACCESS"})) return Kind::login_lost;
  return success ? Kind::success : Kind::not_successful;
}

bool image_ok(const base::json& record, const char* key) {
  const base::json& url = record.at(key);
  return url.is_string() && (url.get_ref<const std::string&>().empty() || fuzz::on_image_cdn(url.get<std::string>()));
}

bool money_ok(const base::json& fen) {
  return fen.is_null() || (fen.is_number_integer() && fen.get<std::int64_t>() >= 0);
}

constexpr std::array<std::string_view, 8> kStatuses{"状态待确认", "待付款", "待发货", "已发货",
                                                     "交易成功",   "已退款", "交易关闭", "退款中"};

void check_records(const base::json& data) {
  auto items = normalize::normalize_list("items", "live-42", data);
  if (items.ok()) {
    for (const auto& r : *items) {
      FUZZ_CHECK(!r.at("id").get_ref<const std::string&>().empty());
      FUZZ_CHECK(image_ok(r, "imageUrl"));
      FUZZ_CHECK(money_ok(r.at("priceFen")));
      FUZZ_CHECK(base::dump(r).ok());
    }
  } else {
    FUZZ_CHECK(items.error() == "接口响应结构与材料不一致，已保留原缓存；请等待字段适配" ||
               items.error() == "商品返回缺少 ID，未更新缓存");
  }
  auto sessions = normalize::normalize_list("sessions", "live-42", data);
  if (sessions.ok()) {
    for (const auto& r : *sessions) {
      FUZZ_CHECK(!r.at("id").get_ref<const std::string&>().empty());
      FUZZ_CHECK(image_ok(r, "itemImageUrl"));
      FUZZ_CHECK(base::dump(r).ok());
    }
  } else {
    FUZZ_CHECK(sessions.error() == "接口响应结构与材料不一致，已保留原缓存；请等待字段适配" ||
               sessions.error() == "会话返回缺少 ID，未更新缓存");
  }
  auto order = normalize::normalize_order("live-42", "o1", data);
  if (order.ok()) {
    const base::json& r = *order;
    FUZZ_CHECK(r.at("id") == "o1");
    FUZZ_CHECK(image_ok(r, "imageUrl"));
    FUZZ_CHECK(money_ok(r.at("amountFen")));
    const std::string& status = r.at("status").get_ref<const std::string&>();
    bool known = status == r.at("statusDescription").get_ref<const std::string&>();
    for (auto s : kStatuses) known = known || status == s;
    FUZZ_CHECK(known);
    FUZZ_CHECK(base::dump(r).ok());
  } else {
    FUZZ_CHECK(order.error() == "订单详情响应结构待适配，未写入不完整订单；可在官方窗口查看");
  }
}

}  // namespace

FUZZ_TARGET(gateway) {
  mtop::Answer answer = mtop::read_answer(input);

  // The library stops at a NUL byte as if the input ended there; no JSON text holds one.
  DepthSax sax;
  const bool valid =
      input.find('\0') == std::string_view::npos && base::json::sax_parse(input.begin(), input.end(), &sax);
  if (!valid || sax.deepest > base::kMaxJsonDepth) {
    FUZZ_CHECK(answer.kind == Kind::malformed);
    return;
  }
  FUZZ_CHECK(answer.kind != Kind::malformed);
  const base::json body = base::json::parse(input.begin(), input.end());
  FUZZ_CHECK(answer.kind == expected_kind(body));
  if (answer.kind != Kind::success) {
    FUZZ_CHECK(answer.data.is_null());
    return;
  }
  FUZZ_CHECK(answer.data == (body.contains("data") ? body["data"] : base::json::object()));
  check_records(answer.data);
  // List paths also reach one level down ("data.itemCards"): the whole body is read too.
  check_records(body);
}
