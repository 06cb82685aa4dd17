// The IM protocol over the WebSocket transport of net/: registration, request frames with their
// message ids, the wait for a reply (acknowledging pushes on the way) and the reply codes.
#include <array>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "market/im/channel.hpp"
#include "net/websocket.hpp"

namespace im {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Io = net::WebSocket::Io;

constexpr char kNoToken[] = "AUTH: 未取得聊天登录令牌，请重新验证登录";
constexpr char kBadConfig[] = "聊天连接配置错误";
constexpr char kCannotConnect[] = "无法连接闲鱼消息通道";
constexpr char kConnectTimeout[] = "聊天连接超时";
constexpr char kDisconnected[] = "消息通道已断开，请重试";
constexpr char kUnsupported[] = "不支持的聊天操作";
constexpr char kReplyTimeout[] = "读取最近消息超时，已保留本地缓存";
constexpr char kClosed[] = "闲鱼消息通道已关闭，请稍后重试";
constexpr char kBroken[] = "消息通道中断";
constexpr char kMalformed[] = "消息通道响应格式异常";
constexpr char kLoginLost[] = "AUTH: 聊天登录失效，请重新验证账号";
constexpr char kNotSuccess[] = "闲鱼消息通道未返回成功，已保留本地缓存";
constexpr char kRegisterLabel[] = "聊天注册";

struct ReadPath {
  std::string_view path;
  std::string_view label;
};
// Only these three paths pass request; kSendPath is absent, so it is refused with kUnsupported.
// Each label prefixes that request's error texts.
constexpr std::array<ReadPath, 3> kReadPaths{{
    {kListNewestPath, "最近会话"},
    {kListTopPath, "置顶会话"},
    {kListMessagesPath, "历史消息"},
}};

}  // namespace

struct Channel::Impl {
  std::unique_ptr<net::WebSocket> socket;
  // Replaced in connect by config.reply_timeout before the registration wait, so this default only
  // covers an Impl built elsewhere.
  std::chrono::milliseconds reply_timeout{18000};
};

Channel::Channel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Channel::Channel(Channel&&) noexcept = default;
Channel& Channel::operator=(Channel&&) noexcept = default;
Channel::~Channel() = default;

base::Error label_error(std::string_view label, base::Error error) {
  if (error.kind == base::ErrorKind::auth || error.kind == base::ErrorKind::risk) return error;
  std::string out;
  // The extra 3 bytes are the full-width colon, which is 3 bytes in UTF-8.
  out.reserve(label.size() + error.text.size() + 3);
  out.append(label).append("：").append(error.text);
  return base::fail(std::move(out), error.kind);
}

std::string new_mid() {
  // A 128-bit random number reduced modulo 1000, byte by byte.
  const std::string bytes = base::random_bytes(16);
  unsigned r = 0;
  // r stays below 1000 after every step, and the result is not zero-padded: r = 7 with now_ms
  // 12345 gives "712345 0".
  for (unsigned char b : bytes) r = (r * 256 + b) % 1000;
  return std::to_string(r) + std::to_string(base::now_ms()) + " 0";
}

base::json request_frame(std::string_view path, const base::json& body, std::string_view mid) {
  base::json frame = base::json::object();
  frame["body"] = body;
  frame["headers"] = base::json{{"mid", std::string(mid)}};
  frame["lwp"] = std::string(path);
  return frame;
}

namespace {

// Writes one frame as a text message before `deadline`. A write that fails or outlives the
// deadline leaves the channel unusable.
Io write_frame(Channel::Impl& c, const base::json& frame, SteadyClock::time_point deadline) {
  // A socket that is no longer open and a frame that cannot be dumped both count as broken, so
  // nothing is written.
  if (!c.socket->is_open()) return Io::broken;
  auto text = base::dump(frame);
  if (!text.ok()) return Io::broken;
  return c.socket->write_text(*text, deadline);
}

}  // namespace

base::Status send_frame(Channel& channel, const base::json& frame) {
  auto& c = channel.impl();
  // Each send gets a fresh deadline of reply_timeout from now. Every non-ok result, a timeout
  // included, becomes kDisconnected.
  if (write_frame(c, frame, SteadyClock::now() + c.reply_timeout) != Io::ok) {
    return base::fail(kDisconnected);
  }
  return base::ok();
}

base::Result<base::json> await_reply(Channel& channel, std::string_view mid) {
  auto& c = channel.impl();
  // One deadline covers the whole wait; pushes and skipped frames never extend it.
  const auto deadline = SteadyClock::now() + c.reply_timeout;
  for (;;) {
    const net::WebSocket::Message message = c.socket->read(deadline);
    if (message.io == Io::ended) return base::fail(kClosed);
    if (message.io == Io::timed_out) return base::fail(kReplyTimeout);
    if (message.io == Io::broken) return base::fail(kBroken);
    // Pings were answered with their payload inside the read; binary messages mean nothing here.
    if (!message.text) continue;

    auto parsed = base::parse(message.data);
    // A single text message that is not JSON ends the wait, rather than being skipped.
    if (!parsed.ok()) return base::fail(kMalformed);
    base::json& frame = *parsed;
    if (!frame.is_object()) continue;

    const base::json* headers = base::member(frame, "headers");
    const base::json* frame_mid = headers ? base::member(*headers, "mid") : nullptr;
    // A frame is the reply only when it echoes this mid and has a "code" member; a frame with the
    // mid but no code is treated like any other frame.
    if (frame_mid && frame_mid->is_string() && frame_mid->get_ref<const std::string&>() == mid &&
        frame.contains("code"))
      return std::move(frame);

    const base::json* lwp = base::member(frame, "lwp");
    // Frames whose lwp starts with "/s/" are pushes and are acknowledged with code 200 and their
    // own headers, or null when they have none. Every other unmatched frame is dropped silently.
    if (lwp && lwp->is_string() && lwp->get_ref<const std::string&>().rfind("/s/", 0) == 0) {
      base::json ack = base::json::object();
      ack["code"] = 200;
      ack["headers"] = headers ? *headers : base::json(nullptr);
      // The acknowledgement shares the wait's deadline: a peer that stops reading must not
      // stretch the wait past it.
      const Io w = write_frame(c, ack, deadline);
      if (w == Io::timed_out) return base::fail(kReplyTimeout);
      if (w != Io::ok) return base::fail(kDisconnected);
    }
  }
}

base::Result<base::json> await_result(Channel& channel, std::string_view mid) {
  BASE_ASSIGN_OR_RETURN(base::json frame, await_reply(channel, mid));
  const base::json& code = frame["code"];
  // Only a non-negative integer code is examined: 200 yields the body, and 401 or 403 yields the
  // auth kind. A negative, fractional or non-numeric code, or any other value such as 500, gives
  // kNotSuccess.
  if (code.is_number_unsigned() || (code.is_number_integer() && code.get<std::int64_t>() >= 0)) {
    const auto value = code.get<std::uint64_t>();
    if (value == 200) {
      auto it = frame.find("body");
      return it == frame.end() ? base::json(nullptr) : std::move(*it);
    }
    if (value == 401 || value == 403) return base::fail(kLoginLost, base::ErrorKind::auth);
  }
  return base::fail(kNotSuccess);
}

base::Result<base::json> request(Channel& channel, std::string_view path, const base::json& body) {
  const ReadPath* read_path = nullptr;
  for (const auto& p : kReadPaths)
    if (p.path == path) read_path = &p;
  if (!read_path) return base::fail(kUnsupported);
  const std::string mid = new_mid();
  // A send failure is returned unlabelled; only failures of the wait get the path's label.
  BASE_TRY(send_frame(channel, request_frame(path, body, mid)));
  auto result = await_result(channel, mid);
  if (!result.ok()) return label_error(read_path->label, result.take_error());
  return result;
}

void close(Channel& channel) { channel.impl().socket->close(); }

base::Result<Channel> connect(const TokenCall& token_call, std::string_view device_id, const Config& config) {
  // An empty callable fails before any token call or network traffic.
  if (!token_call) return base::fail(kBadConfig);
  base::json data = base::json::object();
  data["appKey"] = config.app_key;
  data["deviceId"] = std::string(device_id);
  BASE_ASSIGN_OR_RETURN(base::json token_result, token_call(data));
  const base::json* token = base::member(token_result, "accessToken");
  // The token must be a non-empty string. This failure carries the auth kind, so label_error would
  // pass it unchanged.
  if (!token || !token->is_string() || token->get_ref<const std::string&>().empty())
    return base::fail(kNoToken, base::ErrorKind::auth);

  net::WebSocketConfig transport;
  transport.endpoint = config.endpoint;
  transport.origin = config.web_origin;
  transport.connect_timeout = config.connect_timeout;
  transport.max_message_bytes = config.max_message_bytes;
  transport.extra_ca_pem = config.extra_ca_pem;
  auto error = net::WebSocket::ConnectError::none;
  auto impl = std::make_unique<Channel::Impl>();
  impl->socket = net::WebSocket::connect(transport, error);
  if (!impl->socket) {
    // error starts as none, so any failure other than a timeout or a refused connection, including
    // an unset error, reads as kBadConfig.
    return base::fail(error == net::WebSocket::ConnectError::timed_out      ? kConnectTimeout
                      : error == net::WebSocket::ConnectError::cannot_connect ? kCannotConnect
                                                                              : kBadConfig);
  }
  impl->reply_timeout = config.reply_timeout;
  Channel channel(std::move(impl));

  const std::string mid = new_mid();
  // The registration frame carries the access token: it is written to the socket and nowhere else.
  base::json headers = base::json::object();
  headers["app-key"] = config.app_key;
  headers["cache-header"] = "app-key token ua wv";
  headers["did"] = std::string(device_id);
  headers["dt"] = "j";
  headers["mid"] = mid;
  headers["sync"] = "0,0;0;0;";
  headers["token"] = *token;
  headers["ua"] = std::string(kBrowserUa);
  headers["wv"] = "im:3,au:3,sy:6";
  base::json reg = base::json::object();
  reg["headers"] = std::move(headers);
  reg["lwp"] = "/reg";
  BASE_TRY(send_frame(channel, reg));
  // The registration goes through await_result, so a non-200 registration code fails. On any
  // failure the channel is dropped without a Close frame.
  auto registered = await_result(channel, mid);
  if (!registered.ok()) return label_error(kRegisterLabel, registered.take_error());
  return channel;
}

base::Result<Channel> connect(const net::Client& client, mtop::CookieJar& jar, std::string_view device_id,
                              const Config& config, const mtop::Config& gateway) {
  // The lambda holds jar by reference, so a jar the gateway refreshes during the token call is the
  // caller's own. The lambda is used only inside this connect call.
  return connect([&](const base::json& data) { return mtop::call(client, jar, "im_token", data, gateway); },
                 device_id, config);
}

}  // namespace im
