#pragma once
// The marketplace's web IM channel: one WebSocket over TLS per operation. The caller connects
// (gateway token, handshake, `/reg`), makes its requests one after another and closes. Nothing is
// retried or kept between operations; every failure is one user-facing text.
//
// The calls block the calling worker thread on the network, bounded by the deadlines below. The
// transport (TLS, endpoint checks, the Beast stream) is net/websocket.hpp's.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "market/mtop/mtop.hpp"

namespace im {

struct Config {
  // Secure WebSocket endpoint of the IM host, root path. A plain "ws://" endpoint is accepted only
  // for a loopback host (tests); anything else must be TLS.
  std::string endpoint = "wss://wss-goofish.dingtalk.com/";
  // The marketplace web origin, sent as the handshake's Origin header: the gateway's value.
  std::string web_origin = mtop::Config{}.web_origin;
  // The IM application key: `appKey` of the token call and `app-key` of the registration.
  std::string app_key = "444e9908a51d1cb236a27862abc769c9";
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds reply_timeout{18000};
  // Largest incoming message accepted; history pages carry inline payloads.
  std::size_t max_message_bytes = 64u << 20;
  // An extra trust anchor (PEM) beside the system store. Tests only: production leaves it empty
  // and trusts exactly what the operating system trusts.
  std::string extra_ca_pem;
};

// The browser identification sent inside the registration frame (never as an HTTP header).
inline constexpr std::string_view kBrowserUa =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 DingTalk(2.2.0) "
    "OS(Mac OS/10.15.7) Browser(Chrome/155.0.0.0) DingWeb/2.2.0 IMPaaS DingWeb/2.2.0";

// Read request paths.
inline constexpr std::string_view kListNewestPath = "/r/Conversation/listNewestPagination";
inline constexpr std::string_view kListTopPath = "/r/Conversation/listTop";
inline constexpr std::string_view kListMessagesPath = "/r/MessageManager/listUserMessages";
// The send path; written by the sender with `send_frame`, never through `request`.
inline constexpr std::string_view kSendPath = "/r/MessageSend/sendByReceiverScope";

// Performs the gateway's `im_token` operation with `data` and returns the gateway's `data` value,
// or the gateway's error text. The caller binds the HTTP client and the shop's cookie jar.
using TokenCall = std::function<base::Result<base::json>(const base::json& data)>;

class Channel;

// Token call, handshake and registration. Only a registered channel is returned.
base::Result<Channel> connect(const TokenCall& token_call, std::string_view device_id,
                              const Config& config = {});

// The production form: the token comes from the gateway operation `im_token`, signed with the
// shop's jar. The gateway may refresh the jar; the caller saves it afterwards, whatever the outcome.
base::Result<Channel> connect(const net::Client& client, mtop::CookieJar& jar, std::string_view device_id,
                              const Config& config = {}, const mtop::Config& gateway = {});

// An open, registered connection of one account. Owned by the task that opened it; dropping it
// drops the socket (call `close` first to send a Close frame).
class Channel {
 public:
  Channel(Channel&&) noexcept;
  Channel& operator=(Channel&&) noexcept;
  ~Channel();

  // The transport connection and the reply deadline.
  struct Impl;
  explicit Channel(std::unique_ptr<Impl> impl);
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// One read request (`path` must be one of the three read paths): its reply's `body`, or JSON null.
base::Result<base::json> request(Channel& channel, std::string_view path, const base::json& body);

// Writes one frame as compact JSON text. Failure: "消息通道已断开，请重试".
base::Status send_frame(Channel& channel, const base::json& frame);

// Waits for the frame that answers `mid`, acknowledging pushes and answering pings meanwhile.
base::Result<base::json> await_reply(Channel& channel, std::string_view mid);

// `await_reply` followed by the reply's code check; the reply's `body` or JSON null.
base::Result<base::json> await_result(Channel& channel, std::string_view mid);

// Sends a Close frame without a status code and without waiting for the peer; never fails.
void close(Channel& channel);

// "{label}：{error}" of the same kind, except that errors of the auth and risk kinds ("AUTH:",
// "RISK:") pass unchanged.
base::Error label_error(std::string_view label, base::Error error);

// A fresh message id: a random 0..999, the current milliseconds, " 0".
std::string new_mid();

// The request frame {body, headers: {mid}, lwp}.
base::json request_frame(std::string_view path, const base::json& body, std::string_view mid);

}  // namespace im
