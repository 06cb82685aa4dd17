#include "fakes/connect_proxy.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "fakes/loopback.hpp"

namespace fakes {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr std::string_view kRefusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kTunnelOpen = "HTTP/1.1 200 Connection established\r\n\r\n";

RecordedRequest recorded(const http::request<http::string_body>& request) {
  RecordedRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  const auto mark = out.target.find('?');
  out.path = out.target.substr(0, mark);
  if (mark != std::string::npos) out.query = out.target.substr(mark + 1);
  for (const auto& field : request) out.headers.emplace_back(field.name_string(), field.value());
  out.body = request.body();
  return out;
}

// Requests inside one tunnel, answered until the browser closes it.
template <class Stream>
void answer_requests(Stream& stream, const std::string& host, const ConnectProxy::Handler& handler) {
  beast::flat_buffer buffer;
  while (true) {
    error_code ec;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    const Reply reply = handler(host, recorded(request));
    http::response<http::string_body> response{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = reply.body;
    response.keep_alive(request.keep_alive());
    response.prepare_payload();
    http::write(stream, response, ec);
    if (ec || !response.keep_alive()) return;
  }
}

}  // namespace

ConnectProxy::ConnectProxy(std::set<std::string> hosts, std::string cert_pem, std::string key_pem, Handler handler,
                           Refusal refusal)
    : hosts_(std::move(hosts)), cert_pem_(std::move(cert_pem)), key_pem_(std::move(key_pem)),
      handler_(std::move(handler)), refusal_(refusal) {
  const Listener listener = listen_loopback();
  listen_fd_ = listener.fd;
  port_ = listener.port;
  acceptor_ = std::thread([this] {
    while (!stopping_.load()) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      open_fds_.push_back(client);
      workers_.emplace_back([this, client] { serve(client); });
    }
  });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  ::close(listen_fd_);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ConnectProxy::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

void ConnectProxy::serve(int fd) {
  // The socket works on a duplicate, so that stopping may shut the original down at any time.
  {
    asio::io_context io;
    tcp::socket socket(io);
    error_code ec;
    socket.assign(tcp::v4(), ::dup(fd), ec);
    beast::flat_buffer buffer;
    http::request<http::empty_body> head;
    if (!ec) http::read(socket, buffer, head, ec);
    if (!ec) {
      const std::string target(head.target());
      const auto colon = target.rfind(':');
      const std::string host = target.substr(0, colon);
      const bool served = head.method() == http::verb::connect && colon != std::string::npos &&
                          target.substr(colon + 1) == "443" && hosts_.count(host) > 0;
      if (served) {
        ssl::context context(ssl::context::tls_server);
        context.use_certificate_chain(asio::buffer(cert_pem_), ec);
        if (!ec) context.use_private_key(asio::buffer(key_pem_), ssl::context::pem, ec);
        if (!ec) asio::write(socket, asio::buffer(kTunnelOpen), ec);
        ssl::stream<tcp::socket&> stream(socket, context);
        if (!ec) stream.handshake(ssl::stream_base::server, ec);
        if (!ec) answer_requests(stream, host, handler_);
      } else {
        {
          std::lock_guard lock(mutex_);
          refused_.push_back(std::string(head.method_string()) + " " + target);
        }
        if (refusal_ == Refusal::forbidden) {
          asio::write(socket, asio::buffer(kRefusal), ec);
        } else {
          // Holds the connection without a word until the browser gives up or the proxy stops.
          char sink[512];
          while (!ec) socket.read_some(asio::buffer(sink), ec);
        }
      }
    }
  }
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
}

}  // namespace fakes
