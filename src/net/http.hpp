#pragma once
// The one HTTP client of the process (libcurl). Safe to use from several threads: every request
// gets its own easy handle, and all of them share one connection cache, DNS cache and TLS
// session cache. Redirects are never followed and curl's cookie engine stays off: cookie jars are
// kept per shop by their owners.
//
// libcurl silently re-sends a request whose kept-alive connection turns out to be dead, which
// would upload, send or store twice. A write (anything but GET, HEAD, OPTIONS) is never sent
// twice: the second time libcurl is about to send it, the exchange ends in the network error.
// Reads and the versioned writes with a body (PUT, DELETE) share the kept connection; every other
// request (POST, PATCH, a multipart form, a PUT or DELETE without a body) goes out on a
// connection of its own, which never turns out dead that way.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace net {

using Header = std::pair<std::string, std::string>;
using Headers = std::vector<Header>;

struct MultipartPart {
  std::string name;
  std::string data;
  std::string filename;      // empty: a plain field
  std::string content_type;  // empty: none sent
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent as is (set Content-Type yourself, or use the helpers below)
  std::vector<MultipartPart> multipart;  // when non-empty, the body is multipart/form-data
  std::optional<std::int64_t> timeout_ms;  // shorter than the client's limit only
  std::optional<std::size_t> max_body_bytes;
  // A final answer outside 2xx ends the exchange as soon as its head has arrived: its body is
  // neither waited for nor read, so an error answer whose body stalls costs no time.
  bool head_only_unless_2xx = false;

  // True for GET, HEAD and OPTIONS, which may be sent again; a write goes out once at most.
  bool is_read() const;
  // True when the request may go out on a kept-alive connection (see the top of this file).
  bool may_reuse_connection() const;

  // Sets an application/x-www-form-urlencoded body.
  void set_form(const std::vector<std::pair<std::string, std::string>>& fields);
  // Sets an application/json body from compact JSON text.
  void set_json(std::string text);
};

struct Response {
  long status = 0;
  Headers headers;    // every response header in the order received (repeated ones kept)
  std::string body;  // empty when the exchange stopped after an error answer's head
  bool head_received = false;  // a status line and headers arrived
  bool timed_out = false;
  bool too_large = false;  // the body went past the request's (or the client's) byte limit
  std::string error;  // empty when the exchange completed

  bool ok() const { return error.empty(); }
  // The first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  // Every header of that name, in order.
  std::vector<std::string> all(std::string_view name) const;
};

struct ClientSettings {
  std::int64_t timeout_ms = 20000;
  std::string user_agent;  // empty: none sent
  std::size_t max_body_bytes = 64u << 20;
  long connect_timeout_ms = 0;  // 0: bounded by the total limit only
};

// Percent-encodes per application/x-www-form-urlencoded (space as "+").
std::string form_encode(std::string_view text);
// Percent-encodes everything but RFC 3986 unreserved characters (space as "%20").
std::string url_encode(std::string_view text);

class Client {
 public:
  static base::Result<std::shared_ptr<Client>> create(ClientSettings settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const ClientSettings& settings() const { return settings_; }

  // Performs one exchange. Transport failures come back in Response::error with what is known
  // (whether a head arrived, whether the limit ran out); header values carrying CR, LF or NUL are
  // refused before anything is sent.
  Response perform(const Request& request) const;

 private:
  struct Shared;
  Client(ClientSettings settings, std::unique_ptr<Shared> shared);
  ClientSettings settings_;
  std::unique_ptr<Shared> shared_;
};

// The desktop browser identity the shell's client presents.
inline constexpr const char* kDesktopUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/18.0 Safari/605.1.15";

ClientSettings set_desktop_user_agent(ClientSettings settings);

}  // namespace net
