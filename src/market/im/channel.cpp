#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include "base/clock.hpp"
#include "base/codec.hpp"
#include "market/im/channel.hpp"

namespace im {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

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
constexpr std::array<ReadPath, 3> kReadPaths{{
    {kListNewestPath, "最近会话"},
    {kListTopPath, "置顶会话"},
    {kListMessagesPath, "历史消息"},
}};

struct Endpoint {
  bool tls = true;
  std::string host;         // without brackets
  std::string port;
  std::string host_header;  // as the Host header carries it
  std::string target;
};

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;
  error_code ec;
  auto address = asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

// Turns the configured endpoint into what the handshake needs; nothing when it cannot.
std::optional<Endpoint> parse_endpoint(std::string_view url) {
  Endpoint ep;
  std::string_view rest;
  if (url.substr(0, 6) == "wss://") {
    rest = url.substr(6);
  } else if (url.substr(0, 5) == "ws://") {
    ep.tls = false;
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  ep.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (ep.target.find_first_of("# \t\r\n") != std::string::npos) return std::nullopt;
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    ep.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    if (!is_ip_literal(ep.host)) return std::nullopt;
  } else {
    const std::size_t colon = authority.find(':');
    ep.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (ep.host.empty()) return std::nullopt;
  for (unsigned char ch : ep.host)
    if (ch <= 0x20 || ch >= 0x7f || ch == '/' || ch == '?') return std::nullopt;

  const std::string default_port = ep.tls ? "443" : "80";
  if (port.data() != nullptr && authority.back() == ':' && port.empty()) return std::nullopt;
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char ch : port) {
      if (ch < '0' || ch > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    ep.port = std::to_string(value);
  } else {
    ep.port = default_port;
  }
  // Plain text is for loopback test peers only: a real IM host is always reached over TLS.
  if (!ep.tls && !is_loopback(ep.host)) return std::nullopt;

  const bool v6 = ep.host.find(':') != std::string::npos;
  ep.host_header = v6 ? "[" + ep.host + "]" : ep.host;
  if (ep.port != default_port) ep.host_header += ":" + ep.port;
  return ep;
}

// Did the read fail because the connection is over (rather than broken)?
bool connection_ended(const error_code& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == ssl::error::stream_truncated || ec == asio::error::not_connected ||
         ec == asio::error::bad_descriptor;
}

}  // namespace

struct Channel::Impl {
  using Plain = websocket::stream<tcp::socket>;
  using Tls = websocket::stream<ssl::stream<tcp::socket>>;

  // Declaration order is destruction order in reverse: the streams go before the context and
  // the I/O context they were built on.
  asio::io_context io{1};
  std::shared_ptr<ssl::context> tls_context;
  std::optional<tcp::resolver> resolver;
  std::variant<std::monostate, std::unique_ptr<Plain>, std::unique_ptr<Tls>> ws;
  beast::flat_buffer buffer;
  std::chrono::milliseconds reply_timeout{18000};
  bool open = false;  // false once closed, timed out or ended
  // The peer's Close frame has arrived. The library would then wait for the peer to end the
  // connection; the wait stops here instead, so a peer that never does still reads as closed.
  bool close_seen = false;

  ~Impl() { drop(); }

  tcp::socket* socket() {
    if (auto* p = std::get_if<std::unique_ptr<Plain>>(&ws)) return &(*p)->next_layer();
    if (auto* t = std::get_if<std::unique_ptr<Tls>>(&ws)) return &(*t)->next_layer().next_layer();
    return nullptr;
  }

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(
        [&](auto& stream) {
          using S = std::decay_t<decltype(stream)>;
          if constexpr (std::is_same_v<S, std::monostate>) {
            // Unreachable: a channel is open only once its stream exists, and callers check that.
            return f(static_cast<Plain*>(nullptr));
          } else {
            return f(stream.get());
          }
        },
        ws);
  }

  // Cancels name resolution and closes the socket, so that every pending operation completes
  // (with an error) the next time the context runs.
  void abort() {
    error_code ignored;
    if (resolver) resolver->cancel();
    if (auto* s = socket(); s && s->is_open()) {
      s->shutdown(tcp::socket::shutdown_both, ignored);
      s->close(ignored);
    }
    open = false;
  }

  void drop() {
    abort();
    io.restart();
    io.run();
  }

  // Runs one asynchronous step until it completes or the deadline passes. On the deadline the
  // connection is aborted and false is returned.
  bool run_until(const bool& done, SteadyClock::time_point deadline) {
    io.restart();
    while (!done && !close_seen) {
      if (io.run_one_until(deadline) == 0) break;
    }
    if (done) return true;
    abort();
    io.restart();
    io.run();
    return false;
  }

  struct Outcome {
    bool timed_out = false;
    error_code ec;
  };

  template <class Start>
  Outcome step(SteadyClock::time_point deadline, Start start) {
    bool done = false;
    error_code result;
    start([&](error_code ec, auto&&...) {
      result = ec;
      done = true;
    });
    if (!run_until(done, deadline)) return {true, result};
    return {false, result};
  }
};

namespace {

// Loading the system trust store costs tens of milliseconds, so the client context is built once
// per trust configuration and shared by every connection (an SSL_CTX is safe to share).
std::shared_ptr<ssl::context> tls_context_for(const std::string& extra_ca_pem) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<ssl::context>> contexts;
  std::lock_guard lock(mutex);
  auto& slot = contexts[extra_ca_pem];
  if (slot) return slot;
  try {
    auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
    context->set_default_verify_paths();
    if (!extra_ca_pem.empty()) context->add_certificate_authority(asio::buffer(extra_ca_pem));
    context->set_verify_mode(ssl::verify_peer);
    slot = std::move(context);
  } catch (const boost::system::system_error&) {
    contexts.erase(extra_ca_pem);
    return nullptr;
  }
  return slot;
}

base::Result<std::unique_ptr<Channel::Impl>> open_connection(const Config& config, const Endpoint& ep) {
  auto c = std::make_unique<Channel::Impl>();
  c->reply_timeout = config.reply_timeout;
  const auto deadline = SteadyClock::now() + config.connect_timeout;
  auto failed = [](const Channel::Impl::Outcome& o) -> base::Error {
    return base::fail(o.timed_out ? kConnectTimeout : kCannotConnect);
  };

  c->resolver.emplace(c->io);
  tcp::resolver::results_type endpoints;
  {
    auto o = c->step(deadline, [&](auto handler) {
      c->resolver->async_resolve(ep.host, ep.port, [&endpoints, handler](error_code ec, tcp::resolver::results_type r) {
        endpoints = std::move(r);
        handler(ec);
      });
    });
    if (o.timed_out || o.ec) return failed(o);
  }

  if (ep.tls) {
    c->tls_context = tls_context_for(config.extra_ca_pem);
    if (!c->tls_context) return base::fail(kBadConfig);
    auto stream = std::make_unique<Channel::Impl::Tls>(c->io, *c->tls_context);
    auto& tls = stream->next_layer();
    // The peer must prove the host name (or address) we asked for; an unverified certificate
    // ends the handshake.
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(ep.host));
    if (!is_ip_literal(ep.host) && !SSL_set_tlsext_host_name(tls.native_handle(), ep.host.c_str()))
      return base::fail(kBadConfig);
    c->ws = std::move(stream);
  } else {
    c->ws = std::make_unique<Channel::Impl::Plain>(c->io);
  }

  {
    auto o = c->step(deadline, [&](auto handler) {
      asio::async_connect(*c->socket(), endpoints, [handler](error_code ec, const tcp::endpoint&) { handler(ec); });
    });
    if (o.timed_out || o.ec) return failed(o);
  }
  if (auto* tls = std::get_if<std::unique_ptr<Channel::Impl::Tls>>(&c->ws)) {
    auto o = c->step(deadline, [&](auto handler) {
      (*tls)->next_layer().async_handshake(ssl::stream_base::client, handler);
    });
    if (o.timed_out || o.ec) return failed(o);
  }

  const std::string origin = config.web_origin;
  const std::size_t max_message = config.max_message_bytes;
  auto o = c->visit([&](auto* ws) {
    ws->read_message_max(max_message);
    ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& req) {
      // Only the upgrade headers and Origin: no client identification of the library's own.
      req.erase(beast::http::field::user_agent);
      req.set(beast::http::field::origin, origin);
    }));
    return c->step(deadline, [&](auto handler) { ws->async_handshake(ep.host_header, ep.target, handler); });
  });
  if (o.timed_out || o.ec) return failed(o);
  c->visit([impl = c.get()](auto* ws) {
    ws->control_callback([impl](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close) impl->close_seen = true;
    });
  });
  c->open = true;
  return c;
}

}  // namespace

Channel::Channel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Channel::Channel(Channel&&) noexcept = default;
Channel& Channel::operator=(Channel&&) noexcept = default;
Channel::~Channel() = default;

std::string label_error(std::string_view label, std::string_view error) {
  if (error.substr(0, 5) == "AUTH:" || error.substr(0, 5) == "RISK:") return std::string(error);
  std::string out;
  out.reserve(label.size() + error.size() + 3);
  out.append(label).append("：").append(error);
  return out;
}

std::string new_mid() {
  // A 128-bit random number reduced modulo 1000, byte by byte.
  const std::string bytes = base::random_bytes(16);
  unsigned r = 0;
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
Channel::Impl::Outcome write_frame(Channel::Impl& c, const base::json& frame, SteadyClock::time_point deadline) {
  if (!c.open) return {false, asio::error::not_connected};
  auto text = base::dump(frame);
  if (!text.ok()) return {false, asio::error::invalid_argument};
  auto o = c.visit([&](auto* ws) {
    ws->text(true);
    return c.step(deadline, [&](auto handler) { ws->async_write(asio::buffer(*text), handler); });
  });
  if (o.timed_out || o.ec) c.open = false;
  return o;
}

}  // namespace

base::Status send_frame(Channel& channel, const base::json& frame) {
  auto& c = channel.impl();
  auto o = write_frame(c, frame, SteadyClock::now() + c.reply_timeout);
  if (o.timed_out || o.ec) return base::fail(kDisconnected);
  return base::ok();
}

base::Result<base::json> await_reply(Channel& channel, std::string_view mid) {
  auto& c = channel.impl();
  const auto deadline = SteadyClock::now() + c.reply_timeout;
  for (;;) {
    if (!c.open) return base::fail(kClosed);
    c.buffer.clear();
    bool got_text = false;
    auto o = c.visit([&](auto* ws) {
      auto out = c.step(deadline, [&](auto handler) { ws->async_read(c.buffer, handler); });
      got_text = ws->got_text();
      return out;
    });
    if (c.close_seen) {
      c.open = false;
      return base::fail(kClosed);
    }
    if (o.timed_out) return base::fail(kReplyTimeout);
    if (o.ec) {
      c.open = false;
      return base::fail(connection_ended(o.ec) ? kClosed : kBroken);
    }
    // Pings were answered with their payload inside the read; binary messages mean nothing here.
    if (!got_text) continue;

    const auto data = c.buffer.data();
    std::string_view text(static_cast<const char*>(data.data()), data.size());
    auto parsed = base::parse(text);
    if (!parsed.ok()) return base::fail(kMalformed);
    base::json& frame = *parsed;
    if (!frame.is_object()) continue;

    const base::json* headers = base::member(frame, "headers");
    const base::json* frame_mid = headers ? base::member(*headers, "mid") : nullptr;
    if (frame_mid && frame_mid->is_string() && frame_mid->get_ref<const std::string&>() == mid &&
        frame.contains("code"))
      return std::move(frame);

    const base::json* lwp = base::member(frame, "lwp");
    if (lwp && lwp->is_string() && lwp->get_ref<const std::string&>().rfind("/s/", 0) == 0) {
      base::json ack = base::json::object();
      ack["code"] = 200;
      ack["headers"] = headers ? *headers : base::json(nullptr);
      // The acknowledgement shares the wait's deadline: a peer that stops reading must not
      // stretch the wait past it.
      auto w = write_frame(c, ack, deadline);
      if (w.timed_out) return base::fail(kReplyTimeout);
      if (w.ec) return base::fail(kDisconnected);
    }
  }
}

base::Result<base::json> await_result(Channel& channel, std::string_view mid) {
  BASE_ASSIGN_OR_RETURN(base::json frame, await_reply(channel, mid));
  const base::json& code = frame["code"];
  if (code.is_number_unsigned() || (code.is_number_integer() && code.get<std::int64_t>() >= 0)) {
    const auto value = code.get<std::uint64_t>();
    if (value == 200) {
      auto it = frame.find("body");
      return it == frame.end() ? base::json(nullptr) : std::move(*it);
    }
    if (value == 401 || value == 403) return base::fail(kLoginLost);
  }
  return base::fail(kNotSuccess);
}

base::Result<base::json> request(Channel& channel, std::string_view path, const base::json& body) {
  const ReadPath* read_path = nullptr;
  for (const auto& p : kReadPaths)
    if (p.path == path) read_path = &p;
  if (!read_path) return base::fail(kUnsupported);
  const std::string mid = new_mid();
  BASE_TRY(send_frame(channel, request_frame(path, body, mid)));
  auto result = await_result(channel, mid);
  if (!result.ok()) return base::fail(label_error(read_path->label, result.error()));
  return result;
}

void close(Channel& channel) {
  auto& c = channel.impl();
  if (!c.open) return;
  c.open = false;
  // Start the closing handshake but only let the Close frame go out: the peer's answer is not
  // awaited, the socket is dropped once nothing more is ready to run.
  c.visit([&](auto* ws) { ws->async_close(websocket::close_reason{}, [](error_code) {}); });
  c.io.restart();
  while (c.io.poll() > 0) {
  }
  c.drop();
}

base::Result<Channel> connect(const TokenCall& token_call, std::string_view device_id, const Config& config) {
  if (!token_call) return base::fail(kBadConfig);
  base::json data = base::json::object();
  data["appKey"] = config.app_key;
  data["deviceId"] = std::string(device_id);
  BASE_ASSIGN_OR_RETURN(base::json token_result, token_call(data));
  const base::json* token = base::member(token_result, "accessToken");
  if (!token || !token->is_string() || token->get_ref<const std::string&>().empty()) return base::fail(kNoToken);

  auto endpoint = parse_endpoint(config.endpoint);
  if (!endpoint) return base::fail(kBadConfig);
  BASE_ASSIGN_OR_RETURN(auto impl, open_connection(config, *endpoint));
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
  auto registered = await_result(channel, mid);
  if (!registered.ok()) return base::fail(label_error(kRegisterLabel, registered.error()));
  return channel;
}

base::Result<Channel> connect(const net::Client& client, mtop::CookieJar& jar, std::string_view device_id,
                              const Config& config, const mtop::Config& gateway) {
  return connect([&](const base::json& data) { return mtop::call(client, jar, "im_token", data, gateway); },
                 device_id, config);
}

}  // namespace im
