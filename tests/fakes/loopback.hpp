#pragma once
// The listening socket every loopback fake starts from.

namespace fakes {

struct Listener {
  int fd = -1;
  int port = 0;
};

// A TCP socket listening on 127.0.0.1 at a free port (close-on-exec). Throws when none can be made.
Listener listen_loopback();

}  // namespace fakes
