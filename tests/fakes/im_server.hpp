#pragma once
// A scriptable marketplace IM service on 127.0.0.1 (WebSocket, plain or TLS) for tests. It checks
// the handshake (the expected Origin, no User-Agent), records every frame the client sends as
// text, and answers each text frame through a script: replies, pushes, pings, binary messages,
// Close frames, dropped connections, stalls.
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

#include "base/json.hpp"

namespace fakes {

// A frame the client sent.
struct ImFrame {
  std::string kind;  // "text", "binary", "ping", "pong" or "close"
  std::string data;  // the message text or control payload; for "close" the code ("" when none)
  int connection = 0;

  // The text frame parsed (null when it is not JSON).
  base::json json() const;
};

struct ImHandshake {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  bool accepted = false;
  int connection = 0;

  std::optional<std::string> header(const std::string& name) const;
};

// One step of the server's answer.
struct ImOut {
  enum class Kind { Text, Binary, Ping, Close, CloseAndLinger, Drop, Sleep };
  Kind kind = Kind::Text;
  std::string data;
  std::chrono::milliseconds delay{0};

  static ImOut text(std::string data) { return {Kind::Text, std::move(data)}; }
  static ImOut json(const base::json& value) { return text(value.dump()); }
  static ImOut binary(std::string data) { return {Kind::Binary, std::move(data)}; }
  static ImOut ping(std::string payload) { return {Kind::Ping, std::move(payload)}; }
  static ImOut close() { return {Kind::Close, {}}; }
  // A Close frame written as raw bytes, after which the connection is held open for `d` without
  // reading: a peer that never finishes the closing handshake.
  static ImOut close_and_linger(std::chrono::milliseconds d) { return {Kind::CloseAndLinger, {}, d}; }
  static ImOut drop() { return {Kind::Drop, {}}; }
  static ImOut sleep(std::chrono::milliseconds d) { return {Kind::Sleep, {}, d}; }
};

class ImServer {
 public:
  struct Options {
    std::string origin = "https://market.test";  // the Origin a handshake must carry
    std::string cert_pem;                         // with key_pem: serve TLS
    std::string key_pem;
    std::chrono::milliseconds handshake_stall{0};  // accept TCP, then wait before the upgrade
  };
  // Receives each text frame the client sent (parsed; null when not JSON) and the connection
  // number, and says what to send back.
  using Script = std::function<std::vector<ImOut>(const base::json& frame, int connection)>;

  ImServer();
  explicit ImServer(Options options);
  ~ImServer();
  ImServer(const ImServer&) = delete;
  ImServer& operator=(const ImServer&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "ws://127.0.0.1:PORT/" or "wss://..."

  void set_script(Script script);
  // The reply body for a read or send path in the default answer.
  void set_body(const std::string& path, base::json body);
  // The default answer: `/reg`, list paths and the send path get code 200 with their body;
  // acknowledgements and anything else get nothing.
  std::vector<ImOut> default_answer(const base::json& frame) const;

  // A reply to `frame` (same mid) with the given code member and, when given, body.
  static ImOut reply(const base::json& frame, base::json code, std::optional<base::json> body = std::nullopt);
  static std::string lwp(const base::json& frame);
  static std::string mid(const base::json& frame);

  // The reply body of a list path for one requested cursor (the first number of the request's
  // `body` array), answered by the default answer before the path's single body.
  void set_page(const std::string& path, std::int64_t cursor, base::json body);
  // Answers the requests of one path (replies, stalls, failures) in the default answer; an empty
  // script removes it.
  void on_path(const std::string& path, Script script);
  // The request frames the client sent to one path, in order.
  std::vector<base::json> requests_to(const std::string& path) const;
  // True when every connection so far ended with the client's Close frame.
  bool every_connection_closed() const;

  std::vector<ImFrame> frames() const;
  std::vector<ImHandshake> handshakes() const;
  int connections() const { return connections_.load(); }
  // Waits until the client has sent at least n frames (of any kind).
  bool wait_frames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until every connection has ended.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  void stop();

 private:
  struct Impl;
  void record(ImFrame frame);
  void record(ImHandshake handshake);
  std::vector<ImOut> answer(const base::json& frame, int connection);
  template <class Ws>
  void run_session(Ws& ws, int connection);
  void serve(int fd, int connection);

  Options options_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> active_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Script script_;
  std::map<std::string, base::json> bodies_;
  std::map<std::pair<std::string, std::int64_t>, base::json> pages_;
  std::map<std::string, Script> path_scripts_;
  std::vector<ImFrame> frames_;
  std::vector<ImHandshake> handshakes_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace fakes
