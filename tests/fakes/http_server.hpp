#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for tests. It records every request it reads and
// answers through a script: a reply, a stall, a dropped connection or raw bytes. Connections are
// kept alive, and each request records which accepted connection carried it, so tests can see
// connection reuse.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent
  std::string path;
  std::string query;   // raw, without "?"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // 1 for the first accepted connection, and so on

  std::optional<std::string> header(const std::string& name) const;
  // Decoded query or form parameters, in order.
  static std::vector<std::pair<std::string, std::string>> parse_params(const std::string& text);
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds stall{0};  // wait this long before answering anything
  bool drop = false;                    // close the connection (after `raw`, when given)
  std::optional<std::string> raw;       // send these bytes instead of a built reply

  static Reply json(std::string body, int status = 200);
  static Reply text(std::string body, int status = 200);
};

class HttpServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  explicit HttpServer(Handler handler = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  void set_handler(Handler handler);
  // Queues replies answered in order before the handler is consulted.
  void push(Reply reply);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  int connections() const { return connections_.load(); }
  // Waits until at least n requests have been recorded.
  bool wait_for(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  void stop();

 private:
  void accept_loop();
  void serve(int fd, int connection);
  Reply answer(const RecordedRequest& request);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  Handler handler_;
  std::vector<Reply> queue_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

}  // namespace fakes
