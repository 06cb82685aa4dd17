#include "net/websocket.hpp"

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

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using SteadyClock = std::chrono::steady_clock;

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
  // Plain text is for loopback test peers only: a real host is always reached over TLS.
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

struct WebSocket::Impl {
  using Plain = websocket::stream<tcp::socket>;
  using Tls = websocket::stream<ssl::stream<tcp::socket>>;

  // Declaration order is destruction order in reverse: the streams go before the context and
  // the I/O context they were built on.
  asio::io_context io{1};
  std::shared_ptr<ssl::context> tls_context;
  std::optional<tcp::resolver> resolver;
  std::variant<std::monostate, std::unique_ptr<Plain>, std::unique_ptr<Tls>> ws;
  beast::flat_buffer buffer;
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
            // Unreachable: a connection is open only once its stream exists, and callers check that.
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

using ConnectError = WebSocket::ConnectError;

std::unique_ptr<WebSocket::Impl> open_connection(const WebSocketConfig& config, const Endpoint& ep,
                                                 ConnectError& error) {
  auto c = std::make_unique<WebSocket::Impl>();
  const auto deadline = SteadyClock::now() + config.connect_timeout;
  auto failed = [&](const WebSocket::Impl::Outcome& o) -> std::unique_ptr<WebSocket::Impl> {
    error = o.timed_out ? ConnectError::timed_out : ConnectError::cannot_connect;
    return nullptr;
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
    if (!c->tls_context) {
      error = ConnectError::bad_config;
      return nullptr;
    }
    auto stream = std::make_unique<WebSocket::Impl::Tls>(c->io, *c->tls_context);
    auto& tls = stream->next_layer();
    // The peer must prove the host name (or address) we asked for; an unverified certificate
    // ends the handshake.
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(ep.host));
    if (!is_ip_literal(ep.host) && !SSL_set_tlsext_host_name(tls.native_handle(), ep.host.c_str())) {
      error = ConnectError::bad_config;
      return nullptr;
    }
    c->ws = std::move(stream);
  } else {
    c->ws = std::make_unique<WebSocket::Impl::Plain>(c->io);
  }

  {
    auto o = c->step(deadline, [&](auto handler) {
      asio::async_connect(*c->socket(), endpoints, [handler](error_code ec, const tcp::endpoint&) { handler(ec); });
    });
    if (o.timed_out || o.ec) return failed(o);
  }
  if (auto* tls = std::get_if<std::unique_ptr<WebSocket::Impl::Tls>>(&c->ws)) {
    auto o = c->step(deadline, [&](auto handler) {
      (*tls)->next_layer().async_handshake(ssl::stream_base::client, handler);
    });
    if (o.timed_out || o.ec) return failed(o);
  }

  const std::string origin = config.origin;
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
  error = ConnectError::none;
  return c;
}

}  // namespace

std::unique_ptr<WebSocket> WebSocket::connect(const WebSocketConfig& config, ConnectError& error) {
  auto endpoint = parse_endpoint(config.endpoint);
  if (!endpoint) {
    error = ConnectError::bad_config;
    return nullptr;
  }
  auto impl = open_connection(config, *endpoint, error);
  if (!impl) return nullptr;
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

bool WebSocket::is_open() const { return impl_->open; }

WebSocket::Io WebSocket::write_text(std::string_view text, Clock::time_point deadline) {
  Impl& c = *impl_;
  if (!c.open) return Io::broken;
  auto o = c.visit([&](auto* ws) {
    ws->text(true);
    return c.step(deadline, [&](auto handler) { ws->async_write(asio::buffer(text), handler); });
  });
  if (o.timed_out || o.ec) c.open = false;
  if (o.timed_out) return Io::timed_out;
  return o.ec ? Io::broken : Io::ok;
}

WebSocket::Message WebSocket::read(Clock::time_point deadline) {
  Impl& c = *impl_;
  if (!c.open) return {Io::ended, false, {}};
  c.buffer.clear();
  bool got_text = false;
  auto o = c.visit([&](auto* ws) {
    auto out = c.step(deadline, [&](auto handler) { ws->async_read(c.buffer, handler); });
    got_text = ws->got_text();
    return out;
  });
  if (c.close_seen) {
    c.open = false;
    return {Io::ended, false, {}};
  }
  if (o.timed_out) return {Io::timed_out, false, {}};
  if (o.ec) {
    c.open = false;
    return {connection_ended(o.ec) ? Io::ended : Io::broken, false, {}};
  }
  const auto data = c.buffer.data();
  return {Io::ok, got_text, std::string_view(static_cast<const char*>(data.data()), data.size())};
}

void WebSocket::close() {
  Impl& c = *impl_;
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

}  // namespace net
