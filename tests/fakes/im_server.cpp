/*
 * Serves WebSocket sessions, plain or TLS, through Boost.Beast on a loopback listener: an acceptor
 * thread accepts, and each connection gets a worker thread with its own io_context. A session
 * reads the HTTP upgrade and records it as a handshake, refusing it with 403 unless it passes the
 * Origin and User-Agent check. It then records every frame the client sends, control frames
 * included, and answers each text frame with the ImOut steps from script_ or default_answer.
 * Recordings, scripts, bodies and pages live under mutex_, and changed_ wakes waiters when frames
 * arrive or active_ drops.
 */
#include "fakes/im_server.hpp"
#include "fakes/loopback.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

// Header names are compared without regard to ASCII case; ImHandshake::header returns the first
// match.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Data that is not valid JSON, binary and control payloads among it, reads as null.
base::json ImFrame::json() const {
  auto parsed = base::parse(data);
  return parsed.ok() ? *parsed : base::json(nullptr);
}

std::optional<std::string> ImHandshake::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

struct ImServer::Impl {
  int listen_fd = -1;
};

ImServer::ImServer() : ImServer(Options{}) {}

ImServer::ImServer(Options options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  const Listener listener = listen_loopback();
  port_ = listener.port;
  impl_->listen_fd = listener.fd;
  acceptor_ = std::thread([this] {
    while (!stopping_.load()) {
      pollfd p{impl_->listen_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      // SOCK_CLOEXEC closes the accepted descriptor across exec.
      int client = ::accept4(impl_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Frames are small request/answer exchanges: never hold them back for coalescing.
      int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      const int connection = ++connections_;
      std::lock_guard lock(mutex_);
      open_fds_.push_back(client);
      // active_ rises under the lock before the worker starts and falls at the end of serve, so
      // wait_idle counts the connection from the moment it is accepted.
      ++active_;
      workers_.emplace_back([this, client, connection] { serve(client, connection); });
    }
  });
}

ImServer::~ImServer() { stop(); }

void ImServer::stop() {
  // A second call, such as the destructor's after an explicit stop, returns at once.
  if (stopping_.exchange(true)) return;
  // The acceptor wakes every 20 ms to check stopping_, so this join returns while the listener is
  // still open; it is closed only after the workers end.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_)
    if (t.joinable()) t.join();
  if (impl_->listen_fd >= 0) ::close(impl_->listen_fd);
  impl_->listen_fd = -1;
}

std::string ImServer::url() const {
  // A non-empty cert_pem alone selects wss.
  return std::string(options_.cert_pem.empty() ? "ws" : "wss") + "://127.0.0.1:" + std::to_string(port_) + "/";
}

void ImServer::set_script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

void ImServer::set_body(const std::string& path, base::json body) {
  std::lock_guard lock(mutex_);
  bodies_[path] = std::move(body);
}

std::string ImServer::lwp(const base::json& frame) {
  const base::json* l = base::member(frame, "lwp");
  // A missing or non-string member reads as an empty string, and an empty lwp marks a frame as
  // having no path.
  return l && l->is_string() ? l->get<std::string>() : std::string();
}

std::string ImServer::mid(const base::json& frame) {
  const base::json* h = base::member(frame, "headers");
  const base::json* m = h ? base::member(*h, "mid") : nullptr;
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// The reply copies the request's mid: reply(frame, 200) gives {"code":200,"headers":{"mid":...}},
// with a body member only when one is given.
ImOut ImServer::reply(const base::json& frame, base::json code, std::optional<base::json> body) {
  base::json out = base::json::object();
  out["code"] = std::move(code);
  out["headers"] = base::json{{"mid", mid(frame)}};
  if (body) out["body"] = std::move(*body);
  return ImOut::json(out);
}

// Precedence: no path gives nothing, then a script from on_path, then a page keyed by the first
// integer of the body array, then the path's body, and otherwise code 200 with no body.
std::vector<ImOut> ImServer::default_answer(const base::json& frame) const {
  const std::string path = lwp(frame);
  if (path.empty()) return {};  // acknowledgements of pushes
  std::unique_lock lock(mutex_);
  if (auto script = path_scripts_.find(path); script != path_scripts_.end()) {
    // The script is copied and called after unlocking, so it may set bodies or pages; here it
    // always gets connection 0.
    Script answer = script->second;
    lock.unlock();
    return answer(frame, 0);
  }
  if (const base::json* body = base::member(frame, "body"); body && body->is_array()) {
    // Non-integer elements are skipped and the loop stops at the first integer, whether or not
    // pages_ has it; a missing page falls through to the path's body.
    for (const base::json& element : *body) {
      if (!element.is_number_integer()) continue;
      auto page = pages_.find({path, element.get<std::int64_t>()});
      if (page != pages_.end()) return {reply(frame, 200, page->second)};
      break;
    }
  }
  auto it = bodies_.find(path);
  if (it != bodies_.end()) return {reply(frame, 200, it->second)};
  return {reply(frame, 200)};
}

std::vector<ImOut> ImServer::answer(const base::json& frame, int connection) {
  // The script is copied under the lock and called outside it, so it can call the setters without
  // deadlock; default_answer takes the lock itself.
  Script script;
  {
    std::lock_guard lock(mutex_);
    script = script_;
  }
  return script ? script(frame, connection) : default_answer(frame);
}

void ImServer::set_page(const std::string& path, std::int64_t cursor, base::json body) {
  std::lock_guard lock(mutex_);
  pages_[{path, cursor}] = std::move(body);
}

void ImServer::on_path(const std::string& path, Script script) {
  std::lock_guard lock(mutex_);
  // An empty script erases the path's entry, returning that path to pages and bodies.
  if (script)
    path_scripts_[path] = std::move(script);
  else
    path_scripts_.erase(path);
}

std::vector<base::json> ImServer::requests_to(const std::string& path) const {
  std::vector<base::json> out;
  for (const ImFrame& f : frames()) {
    // Only text frames count; one that is not JSON parses to null, has no lwp and never matches.
    if (f.kind != "text") continue;
    base::json frame = f.json();
    if (lwp(frame) == path) out.push_back(std::move(frame));
  }
  return out;
}

bool ImServer::every_connection_closed() const {
  // Waits up to the default timeout for every session to end, and fails if they don't.
  if (!wait_idle()) return false;
  const std::vector<ImFrame> all = frames();
  // Each connection from 1 to the count needs a close as its last recorded frame; a connection
  // with no frames, such as a refused handshake, fails the check.
  for (int c = 1; c <= connections_.load(); ++c) {
    const ImFrame* last = nullptr;
    for (const ImFrame& f : all)
      if (f.connection == c) last = &f;
    if (last == nullptr || last->kind != "close") return false;
  }
  return true;
}

std::vector<ImFrame> ImServer::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<ImHandshake> ImServer::handshakes() const {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

bool ImServer::wait_frames(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Frames of every kind count, control frames included.
  return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

bool ImServer::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return active_.load() == 0; });
}

void ImServer::record(ImFrame frame) {
  std::lock_guard lock(mutex_);
  frames_.push_back(std::move(frame));
  // Each record wakes both wait_frames and wait_idle waiters, which recheck their own conditions.
  changed_.notify_all();
}

void ImServer::record(ImHandshake handshake) {
  std::lock_guard lock(mutex_);
  handshakes_.push_back(std::move(handshake));
  changed_.notify_all();
}

namespace {

// Sleeps in small slices so that stopping the server is never held up.
void pause(std::chrono::milliseconds d, const std::atomic<bool>& stopping) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (!stopping.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace

template <class Ws>
void ImServer::run_session(Ws& ws, int connection) {
  error_code ec;
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  // The upgrade request is read from the layer under the WebSocket stream; an unreadable one ends
  // the session with nothing recorded.
  http::read(ws.next_layer(), buffer, req, ec);
  if (ec) return;
  ImHandshake handshake;
  handshake.connection = connection;
  handshake.target = std::string(req.target());
  for (const auto& field : req) handshake.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  const auto origin = handshake.header("Origin");
  // Accepted only for an upgrade request whose Origin equals options_.origin exactly and which
  // carries no User-Agent header at all.
  handshake.accepted = websocket::is_upgrade(req) && origin && *origin == options_.origin &&
                       !handshake.header("User-Agent").has_value();
  const bool accepted = handshake.accepted;
  // The handshake is recorded whether or not it is accepted, before any answer is written.
  record(std::move(handshake));
  if (!accepted) {
    // The refusal is an HTTP/1.1 403 with body "refused", after which the session ends and serve
    // closes the socket.
    http::response<http::string_body> res{http::status::forbidden, 11};
    res.body() = "refused";
    res.prepare_payload();
    http::write(ws.next_layer(), res, ec);
    return;
  }
  // Messages up to 64 MiB (64 << 20 bytes) are accepted from the client.
  ws.read_message_max(64u << 20);
  ws.accept(req, ec);
  if (ec) return;
  // Control frames reach this callback during ws.read; a close records its code as a number, or ""
  // when the client sent none. The reference to ws stays valid because ws outlives the read loop.
  ws.control_callback([this, &ws, connection](websocket::frame_type kind, beast::string_view payload) {
    ImFrame f;
    f.connection = connection;
    if (kind == websocket::frame_type::close) {
      f.kind = "close";
      f.data = ws.reason().code == websocket::close_code::none ? std::string() : std::to_string(ws.reason().code);
    } else {
      f.kind = kind == websocket::frame_type::ping ? "ping" : "pong";
      f.data = std::string(payload);
    }
    record(std::move(f));
  });

  // ws.read returns whole messages; any read error, the client's close included, ends the session.
  while (!stopping_.load()) {
    buffer.clear();
    ws.read(buffer, ec);
    if (ec) return;
    ImFrame f;
    f.connection = connection;
    f.kind = ws.got_text() ? "text" : "binary";
    f.data = beast::buffers_to_string(buffer.data());
    // got_text is saved before recording; binary messages are recorded but never answered.
    const bool text = ws.got_text();
    const base::json parsed = f.json();
    record(std::move(f));
    if (!text) continue;
    // Steps run in order, and a write error after any step ends the session.
    for (const ImOut& out : answer(parsed, connection)) {
      switch (out.kind) {
        case ImOut::Kind::Text:
          ws.text(true);
          ws.write(asio::buffer(out.data), ec);
          break;
        case ImOut::Kind::Binary:
          ws.binary(true);
          ws.write(asio::buffer(out.data), ec);
          break;
        case ImOut::Kind::Ping:
          ws.ping(websocket::ping_data(out.data.c_str()), ec);
          break;
        case ImOut::Kind::Close:
          // Sends a normal close and returns without reading further.
          ws.close(websocket::close_code::normal, ec);
          return;
        case ImOut::Kind::CloseAndLinger: {
          static constexpr unsigned char kCloseFrame[] = {0x88, 0x00};  // FIN + Close, no payload
          // The frame goes straight to the socket, past Beast's closing handshake, and the
          // connection is then held for the delay without reading.
          asio::write(ws.next_layer(), asio::buffer(kCloseFrame), ec);
          pause(out.delay, stopping_);
          return;
        }
        case ImOut::Kind::Drop:
          // Returns without any Close frame; serve then shuts the socket down.
          return;
        case ImOut::Kind::Sleep:
          // Sleep pauses between steps and goes on with the next one.
          pause(out.delay, stopping_);
          break;
      }
      if (ec) return;
    }
  }
}

void ImServer::serve(int fd, int connection) {
  // The socket works on a duplicate so that `stop` can shut the original down at any time
  // without racing the close below.
  const int own = ::dup(fd);
  {
    asio::io_context io;
    error_code ec;
    tcp::socket socket(io);
    // The socket takes over `own` and closes it when this block ends; fd itself is closed below.
    socket.assign(tcp::v4(), own, ec);
    if (!ec) {
      // The stall falls after the TCP accept and before anything is read, and a stop cuts it
      // short.
      pause(options_.handshake_stall, stopping_);
      if (options_.cert_pem.empty()) {
        websocket::stream<tcp::socket> ws(std::move(socket));
        run_session(ws, connection);
      } else {
        ssl::context context(ssl::context::tls_server);
        // A bad certificate or key leaves ec set, so the TLS handshake is skipped and the
        // connection is recorded as refused.
        context.use_certificate_chain(asio::buffer(options_.cert_pem), ec);
        if (!ec) context.use_private_key(asio::buffer(options_.key_pem), ssl::context::pem, ec);
        websocket::stream<ssl::stream<tcp::socket>> ws(std::move(socket), context);
        if (!ec) ws.next_layer().handshake(ssl::stream_base::server, ec);
        if (ec) {
          // A refused entry has no target or headers and stays not accepted.
          ImHandshake refused;
          refused.connection = connection;
          record(std::move(refused));
        } else {
          run_session(ws, connection);
        }
      }
    }
  }
  // fd is shut and closed under the lock stop uses to walk open_fds_, so stop never shuts a closed
  // descriptor; active_ then falls and changed_ wakes wait_idle.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  --active_;
  changed_.notify_all();
}

}  // namespace fakes
