#pragma once
// The maker's backend as every module of the maker's service client reaches it: its built-in
// settings, and one way to send a request and tell its outcomes apart.
//
// Requests are built from a method and a path under the base URL; bodies are compact JSON with
// keys in byte order; a request that acts for the product user carries "Authorization: Bearer"
// and the session token. Neither the token nor the header ever reaches a log or an error text:
// an answer carries only its outcome, its status and its parsed body.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace net {
class Client;
}

namespace maker {

// The backend's fixed marker of its session tokens (see Config::token_marker).
inline constexpr std::string_view kTokenMarker = "ls";

// Built-in settings of the maker's service. Tests pass other values (a loopback base URL).
struct Config {
  // Scheme and host of the maker's backend, no path and no trailing slash. Plain http is accepted
  // for a loopback host only (the tests' fake backend).
  std::string base_url = "https://api.stallhand.app";
  // The maker's tenant at the identity provider (Authing), where the sign-in page lives.
  std::string tenant_host = "stallhand.authing.cn";
  // WeChat's two web-login hosts: its official-accounts platform and its open platform.
  std::string wechat_mp_host = "mp.weixin.qq.com";
  std::string wechat_open_host = "open.weixin.qq.com";
  // The two lowercase letters that begin every session token the backend issues.
  std::string token_marker = std::string(kTokenMarker);
  // The application version reported to the backend.
  std::string version = "0.1.2";
  // The key of this build's package in the update manifest's `platforms`.
  std::string update_platform = "linux-x86_64";
};

inline constexpr const char* kInvalidBaseUrl = "栗舍服务地址无效";

// The base URL's host when it is an https origin (or http on a loopback host); otherwise
// "栗舍服务地址无效".
base::Result<std::string> backend_host(std::string_view base_url);

// How one request ended, as every feature tells them apart.
enum class Outcome {
  no_answer,     // connection failure or time-out
  success,       // 2xx with a JSON body
  unauthorized,  // 401: the credential is no longer valid
  other_status,  // any other status
  not_json,      // 2xx whose body is not JSON
};

struct Answer {
  Outcome outcome = Outcome::no_answer;
  long status = 0;  // 0 without an answer
  base::json body;  // the parsed body for `success`, else null
};

struct Call {
  std::string method = "GET";
  std::string path;               // "/v1/me"
  std::optional<base::json> body;  // none: no body at all
  std::string bearer;             // empty: no Authorization header
  std::optional<std::int64_t> timeout_ms;
  // Refuses an answer whose objects name a key twice (read as not JSON).
  bool unique_keys = false;
};

class Backend {
 public:
  // Fails with "栗舍服务地址无效" when the base URL is not an acceptable origin.
  static base::Result<Backend> create(std::shared_ptr<net::Client> client, Config config);

  const Config& config() const { return config_; }
  // The base URL's host (the sign-in window's callback host).
  const std::string& host() const { return host_; }

  Answer send(const Call& call) const;

 private:
  Backend(std::shared_ptr<net::Client> client, Config config, std::string host)
      : client_(std::move(client)), config_(std::move(config)), host_(std::move(host)) {}

  std::shared_ptr<net::Client> client_;
  Config config_;
  std::string host_;
};

}  // namespace maker
