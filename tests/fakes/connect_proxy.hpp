#pragma once
// An HTTP proxy on 127.0.0.1 for the web views of the window and end-to-end tests. It answers
// CONNECT only for the hosts it serves (port 443), terminates TLS there with the test's certificate
// and answers the requests inside through a handler; every other host, and every plain proxied
// request, is refused, so no page request ever leaves the machine. It refuses with 403, as company
// and campus proxies do, or, as a proxy that has stopped answering, by never answering at all.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/http_server.hpp"

namespace fakes {

class ConnectProxy {
 public:
  // Answers a request made inside the tunnel to `host`.
  using Handler = std::function<Reply(const std::string& host, const RecordedRequest&)>;
  // How a request for a host it does not serve is refused.
  enum class Refusal { forbidden, silence };

  ConnectProxy(std::set<std::string> hosts, std::string cert_pem, std::string key_pem, Handler handler,
               Refusal refusal = Refusal::forbidden);
  // A proxy that serves no host: it refuses every request.
  explicit ConnectProxy(Refusal refusal) : ConnectProxy({}, "", "", {}, refusal) {}
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  std::string url() const;  // "http://127.0.0.1:PORT"
  // The CONNECT targets and proxied URLs that were refused, in order.
  std::vector<std::string> refused() const;

 private:
  void serve(int fd);

  std::set<std::string> hosts_;
  std::string cert_pem_;
  std::string key_pem_;
  Handler handler_;
  Refusal refusal_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> refused_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace fakes
