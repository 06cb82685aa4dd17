#include "fakes/fake_gateway.hpp"

#include "base/codec.hpp"
#include "base/json.hpp"
#include "market/mtop/mtop.hpp"

namespace fakes {
namespace {

std::string trim_spaces(std::string s) {
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

GatewayCall decode(const RecordedRequest& r) {
  GatewayCall c;
  c.request = r;
  auto& p = c.problems;
  if (r.method != "POST") p.push_back("method " + r.method);

  // Path: /h5/{api}/{v}/
  const std::string prefix = "/h5/";
  if (r.path.rfind(prefix, 0) != 0 || r.path.back() != '/') {
    p.push_back("path " + r.path);
  } else {
    std::string inner = r.path.substr(prefix.size(), r.path.size() - prefix.size() - 1);
    auto slash = inner.find('/');
    if (slash == std::string::npos) {
      p.push_back("path " + r.path);
    } else {
      c.api = inner.substr(0, slash);
      c.version = inner.substr(slash + 1);
    }
  }

  auto query = RecordedRequest::parse_params(r.query);
  static const char* kOrder[] = {"jsv", "appKey", "t", "sign", "api", "v", "type", "dataType", "accountSite"};
  if (query.size() != 9) p.push_back("query has " + std::to_string(query.size()) + " parameters");
  for (std::size_t i = 0; i < query.size() && i < 9; ++i)
    if (query[i].first != kOrder[i]) p.push_back("query parameter " + std::to_string(i) + " is " + query[i].first);
  auto param = [&](const std::string& name) -> std::string {
    for (const auto& [k, v] : query)
      if (k == name) return v;
    return {};
  };
  if (param("jsv") != "2.7.2") p.push_back("jsv");
  if (param("appKey") != FakeGateway::kAppKey) p.push_back("appKey");
  if (param("type") != "originaljson") p.push_back("type");
  if (param("dataType") != "json") p.push_back("dataType");
  if (param("accountSite") != "derezo") p.push_back("accountSite");
  if (param("api") != c.api) p.push_back("api differs from path");
  if (param("v") != c.version) p.push_back("v differs from path");
  c.t = param("t");
  c.sign = param("sign");
  if (c.t.empty() || c.t.find_first_not_of("0123456789") != std::string::npos) p.push_back("t");

  if (r.header("Content-Type") != std::string("application/x-www-form-urlencoded")) p.push_back("Content-Type");
  if (r.header("Origin") != std::string(FakeGateway::kOrigin)) p.push_back("Origin");
  if (r.header("Referer") != std::string(FakeGateway::kOrigin) + "/") p.push_back("Referer");
  auto cookie = r.header("Cookie");
  if (!cookie) {
    p.push_back("no Cookie header");
  } else {
    std::string rest = *cookie;
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string pair = trim_spaces(rest.substr(0, semi));
      rest = semi == std::string::npos ? "" : rest.substr(semi + 1);
      auto eq = pair.find('=');
      if (eq == std::string::npos) {
        p.push_back("cookie pair without =");
        continue;
      }
      c.cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  }
  if (auto tk = c.cookies.find("_m_h5_tk"); tk != c.cookies.end()) c.token = tk->second.substr(0, tk->second.find('_'));

  auto form = RecordedRequest::parse_params(r.body);
  if (form.size() != 1 || form[0].first != "data") p.push_back("body is not one data field");
  if (!form.empty()) c.data_text = form[0].second;

  std::string expected = base::md5_hex(c.token + "&" + c.t + "&" + FakeGateway::kAppKey + "&" + c.data_text);
  c.sign_ok = expected == c.sign;
  if (!c.sign_ok) p.push_back("signature");
  return c;
}

}  // namespace

FakeGateway::FakeGateway(Script script)
    : script_(std::move(script)), server_([this](const RecordedRequest& r) { return handle(r); }) {}

void FakeGateway::set_script(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

void FakeGateway::push(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(reply));
}

std::vector<GatewayCall> FakeGateway::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeGateway::problems() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const auto& c : calls_)
    for (const auto& p : c.problems) out.push_back(c.api + ": " + p);
  return out;
}

Reply FakeGateway::answer(const std::vector<std::string>& ret, std::optional<nlohmann::json> data,
                          std::vector<std::string> set_cookies, int status) {
  nlohmann::json body = {{"ret", ret}, {"api", "fake"}, {"v", "1.0"}};
  if (data) body["data"] = *data;
  Reply r = Reply::json(body.dump(), status);
  for (auto& c : set_cookies) r.headers.emplace_back("Set-Cookie", std::move(c));
  return r;
}

Reply FakeGateway::handle(const RecordedRequest& request) {
  GatewayCall call = decode(request);
  std::unique_lock<std::mutex> lock(mutex_);
  calls_.push_back(call);
  if (!queue_.empty()) {
    Reply r = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return r;
  }
  if (auto it = by_api_.find(call.api); it != by_api_.end()) {
    Script by_api = it->second;
    lock.unlock();
    return by_api(call);
  }
  Script script = script_;
  lock.unlock();
  return script ? script(call) : answer({"SUCCESS::调用成功"});
}

nlohmann::json GatewayCall::data() const {
  auto parsed = base::parse(data_text);
  return parsed.ok() ? *parsed : nlohmann::json(nullptr);
}

namespace {

std::string api_of(const std::string& operation) {
  auto op = mtop::find_operation(operation);
  return op ? std::string(op->api) : operation;
}

}  // namespace

void FakeGateway::on(const std::string& operation, Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (script)
    by_api_[api_of(operation)] = std::move(script);
  else
    by_api_.erase(api_of(operation));
}

std::vector<GatewayCall> FakeGateway::calls_to(const std::string& operation) const {
  const std::string api = api_of(operation);
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<GatewayCall> out;
  for (const auto& c : calls_)
    if (c.api == api) out.push_back(c);
  return out;
}

void FakeGateway::serve_chat_fixtures() {
  using nlohmann::json;
  auto ok = [](json data) { return answer({"SUCCESS::调用成功"}, std::move(data)); };
  on("im_token", [ok](const GatewayCall&) { return ok({{"accessToken", kImToken}}); });
  on("im_user", [ok](const GatewayCall& c) {
    const json d = c.data();
    const std::string user = d.value("userId", "");
    if (d.value("isOwner", false))
      return ok({{"userInfo", {{"nick", "店主"}, {"logo", "https://img.alicdn.com/avatar/shop-" + user + ".png"}}}});
    return ok({{"userInfo", {{"fishNick", "买家" + user}, {"logo", "https://img.alicdn.com/avatar/" + user + ".png"}}}});
  });
  on("headinfo", [ok](const GatewayCall&) {
    return ok({{"left", {{"data", {{"picUrl", "https://img.alicdn.com/item/1.jpg"}}}}},
               {"middle", {{"data", {{"price", "¥99"}, {"subTitle", "押金 500"}, {"tips", "广州"}}}}},
               {"right", {{"data", {{"btnList", json::array({{{"name", "去发货"}}})}}}}},
               {"commonData", {{"utArgs", {{"orderId", kOrderNumber}}}}}});
  });
  on("order", [ok](const GatewayCall& c) {
    const std::string tid = c.data().value("tid", "");
    return ok({{"trade", {{"auctionTitle", "富士 X100V 出租 " + tid}, {"orderStatusMsg", "等待卖家发货"},
                          {"buyerId", "9001"}, {"sellerId", "2200123"}, {"totalFee", "99.00"}}}});
  });
  on("staff", [ok](const GatewayCall&) { return ok({{"staffs", json::array({{{"nick", "客服一号"}}})}}); });
  on("customer", [ok](const GatewayCall& c) { return ok({{"userId", c.data().value("userId", "")}, {"nick", "老客户"}}); });
  on("clear_unread", [ok](const GatewayCall&) { return ok(json::object()); });
  on("clear_system_unread", [ok](const GatewayCall&) { return ok(json::object()); });
}

}  // namespace fakes
