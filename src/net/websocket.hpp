#pragma once
// A WebSocket client connection (Boost.Beast), over TLS with the peer verified against the system
// trust store and the host name, or plain for a loopback test peer only. Each operation blocks the
// calling thread until it completes or its deadline passes; a connection is used by one thread at
// a time. Beast stays inside websocket.cpp so that this header is cheap to include.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace net {

struct WebSocketConfig {
  // "wss://host[:port]/path"; "ws://" is accepted only for a loopback host.
  std::string endpoint;
  // The handshake's Origin header. No other header of the client's own is sent (no User-Agent).
  std::string origin;
  std::chrono::milliseconds connect_timeout{15000};
  // Largest incoming message accepted.
  std::size_t max_message_bytes = 64u << 20;
  // An extra trust anchor (PEM) beside the system store. Tests only: production leaves it empty
  // and trusts exactly what the operating system trusts.
  std::string extra_ca_pem;
};

class WebSocket {
 public:
  using Clock = std::chrono::steady_clock;

  enum class ConnectError {
    none,
    bad_config,      // an endpoint that cannot be used, or TLS that cannot be set up
    cannot_connect,  // name resolution, connection, TLS or WebSocket handshake failed
    timed_out,       // the connect deadline passed first
  };

  // How an operation ended. Anything but `ok` leaves the connection unusable.
  enum class Io {
    ok,
    timed_out,  // the deadline passed (the connection is aborted)
    ended,      // the peer closed the connection or sent its Close frame
    broken,     // any other failure
  };

  struct Message {
    Io io = Io::broken;
    bool text = false;      // a text message (binary ones carry nothing for us)
    std::string_view data;  // valid until the next read
  };

  // Resolves, connects and shakes hands, all before `config.connect_timeout` has passed.
  static std::unique_ptr<WebSocket> connect(const WebSocketConfig& config, ConnectError& error);

  ~WebSocket();  // drops the socket (call `close` first to send a Close frame)
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  bool is_open() const;

  // Writes one text message before `deadline`.
  Io write_text(std::string_view text, Clock::time_point deadline);
  // Reads the next message before `deadline`, answering pings on the way. Once the peer's Close
  // frame has arrived the read ends as `ended`, also when the peer keeps the connection open.
  Message read(Clock::time_point deadline);
  // Sends a Close frame without a status code and without waiting for the peer, then drops the
  // socket; never fails.
  void close();

  struct Impl;

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace net
