/*
 * Runs the scripted loopback HTTP server: an acceptor thread polls the listening socket and starts
 * one worker thread per accepted connection. Each worker reads a request head up to the blank line
 * and then a body of Content-Length bytes. It records the request under mutex_, signals recorded_,
 * and answers with the oldest pushed reply or, when none is queued, the handler's. A reply may
 * first stall, then be sent as raw bytes, be dropped, or be built into a status line, headers and
 * body. stop closes the listener, joins the acceptor, shuts the open connections so their workers
 * return, and joins the workers.
 */
#include "fakes/http_server.hpp"
#include "fakes/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace fakes {
namespace {

// Header names are compared without regard to ASCII case.
bool iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Decodes '+' as a space and "%XX" as the hex byte, so "a%20b+c" becomes "a b c"; other characters
// pass through.
std::string percent_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Unlisted codes get the phrase "Status", so the status line keeps its three parts.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// send may write only part of the buffer, so it loops. MSG_NOSIGNAL makes a write to a closed peer
// return an error instead of raising SIGPIPE, and any error or zero-byte send gives false.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// The first header with a matching name wins.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Empty text gives no pairs, empty pieces are skipped, and a piece without '=' gets an empty
// value: "a=1&&b&" yields (a, 1) and (b, "").
std::vector<std::pair<std::string, std::string>> RecordedRequest::parse_params(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    std::size_t amp = text.find('&', start);
    std::string part = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string::npos) out.emplace_back(percent_decode(part), "");
      else out.emplace_back(percent_decode(part.substr(0, eq)), percent_decode(part.substr(eq + 1)));
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}

// Only Content-Type is set here; serve adds Content-Length when sending.
Reply Reply::json(std::string body, int status) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

Reply Reply::text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
  const Listener listener = listen_loopback();
  listen_fd_ = listener.fd;
  port_ = listener.port;
  // The thread starts only after listen_fd_ and port_ are set, since accept_loop reads them.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void HttpServer::push(Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(reply));
}

std::vector<RecordedRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::size_t HttpServer::request_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

bool HttpServer::wait_for(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void HttpServer::stop() {
  // The exchange turns every call after the first into a no-op, such as the destructor's after an
  // explicit stop.
  if (stopping_.exchange(true)) return;
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  // The acceptor polls in 50 ms slices and checks stopping_, so it exits soon after. Joining it
  // first means workers_ gains no threads while they are joined below.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutting the open sockets wakes workers blocked in poll or recv, so their loops end and the
    // joins return.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_)
    if (t.joinable()) t.join();
}

void HttpServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 50);
    if (stopping_) break;
    if (r <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Connections are numbered from 1 in accept order, and each request carries its number.
    int connection = ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, connection] { serve(fd, connection); });
  }
}

Reply HttpServer::answer(const RecordedRequest& request) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Queued replies come first, oldest first, and each is consumed once.
  if (!queue_.empty()) {
    Reply r = std::move(queue_.front());
    queue_.erase(queue_.begin());
    return r;
  }
  // The handler is copied and the lock released before calling it, so a handler may call push,
  // requests or set_handler without deadlock. With no handler the reply is a default Reply.
  Handler h = handler_;
  lock.unlock();
  return h ? h(request) : Reply{};
}

void HttpServer::serve(int fd, int connection) {
  std::string buffer;
  char chunk[16384];
  // Reads once more into buffer, polling in 50 ms slices so a stop is noticed. It returns false on
  // poll error, end of stream, read error or stop.
  auto read_more = [&]() -> bool {
    while (!stopping_) {
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 50);
      if (r == 0) continue;
      if (r < 0) return false;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  bool open = true;
  // Keep-alive: bytes past one request stay in buffer and start the next, so pipelined requests
  // are served in order.
  while (open && !stopping_) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more()) { open = false; break; }
    }
    if (!open) break;
    RecordedRequest req;
    req.connection = connection;
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    // The method runs to the first space and the target lies between the first and last space,
    // which leaves the protocol version out.
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    req.method = request_line.substr(0, sp1);
    req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      auto colon = line.find(':');
      // Lines without a colon are ignored, and leading spaces of values are trimmed.
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = e + 2;
    }
    std::size_t length = 0;
    // Without Content-Length the body is empty.
    if (auto cl = req.header("Content-Length")) length = std::stoul(*cl);
    while (buffer.size() < length) {
      if (!read_more()) { open = false; break; }
    }
    if (!open) break;
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recording before answering lets wait_for see a request whose reply is still stalling.
      requests_.push_back(req);
    }
    recorded_.notify_all();

    Reply reply = answer(req);
    // The stall sleeps in 10 ms slices, and a stop during it closes the connection without a
    // reply.
    auto deadline = std::chrono::steady_clock::now() + reply.stall;
    while (!stopping_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stopping_) break;
    if (reply.raw) {
      // Raw bytes may be followed by a drop (a head cut short, say).
      if (!send_all(fd, *reply.raw) || reply.drop) break;
      continue;
    }
    // drop without raw closes the connection without sending anything.
    if (reply.drop) break;
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
    // Content-Length is always the body's size, even for HEAD, whose body is left out.
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (req.method != "HEAD") out += reply.body;
    if (!send_all(fd, out)) break;
  }
  // Erasing the fd from open_fds_ and closing it under the same lock keeps stop from shutting down
  // a descriptor number already reused.
  std::lock_guard<std::mutex> lock(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace fakes
