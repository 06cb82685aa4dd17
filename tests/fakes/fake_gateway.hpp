#pragma once
// A fake marketplace H5 gateway on loopback. It decodes every call, checks it the way the real
// gateway would (path, query order and fixed values, headers, the one `data` form field) and
// recomputes the signature from what actually arrived: the `_m_h5_tk` cookie of the Cookie
// header, `t`, the application key and the received data text. Answers are scripted per call.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"

namespace fakes {

struct GatewayCall {
  RecordedRequest request;
  std::string api;
  std::string version;
  std::string t;
  std::string sign;
  std::string data_text;  // the `data` form field as received
  std::map<std::string, std::string> cookies;  // parsed from the Cookie header
  std::string token;                           // the part of `_m_h5_tk` before its first "_"
  bool sign_ok = false;
  std::vector<std::string> problems;  // every way the call differs from a well-formed one

  // The received data text parsed (null when it is not JSON).
  nlohmann::json data() const;
};

class FakeGateway {
 public:
  using Script = std::function<Reply(const GatewayCall&)>;

  static constexpr const char* kAppKey = "12345678";
  static constexpr const char* kOrigin = "https://www.market.test";

  explicit FakeGateway(Script script = {});

  // The answer for calls not otherwise scripted: SUCCESS with `data` {}.
  void set_script(Script script);
  // Queues answers used in order before the script.
  void push(Reply reply);

  std::vector<GatewayCall> calls() const;
  // Problems of every call so far (empty when all were well formed and correctly signed).
  std::vector<std::string> problems() const;
  HttpServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

  // A gateway answer: {"ret": ret, "data": data} (no `data` member when it is nothing).
  static Reply answer(const std::vector<std::string>& ret, std::optional<nlohmann::json> data = nlohmann::json::object(),
                      std::vector<std::string> set_cookies = {}, int status = 200);

  // Answers the calls of one operation (its key in the gateway client's table, e.g. "im_user"),
  // after the queue and before the script. An empty script removes the operation's answer.
  void on(const std::string& operation, Script script);
  // The calls made to one operation so far, in order.
  std::vector<GatewayCall> calls_to(const std::string& operation) const;
  // Small fixtures for the chat operations: `im_token` (an access token), `im_user` (the shop's or
  // the buyer's nick and logo), `headinfo` (price, subtitle, place, picture, a button and the
  // order number kOrderNumber), `order` (a paid order of the asked `tid`), `staff`, `customer`
  // (the asked user), `clear_unread` and `clear_system_unread` (empty).
  void serve_chat_fixtures();
  static constexpr const char* kImToken = "im-token-1";
  static constexpr const char* kOrderNumber = "3100000000000001";

 private:
  Reply handle(const RecordedRequest& request);

  mutable std::mutex mutex_;
  Script script_;
  std::vector<Reply> queue_;
  std::vector<GatewayCall> calls_;
  std::map<std::string, Script> by_api_;
  HttpServer server_;
};

}  // namespace fakes
