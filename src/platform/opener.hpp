#pragma once
// The system opener: hands a web page to the user's default browser. The shell implements it with
// GIO's default handler for the URL's scheme; tests use the recording fake of
// tests/fakes/opener.hpp.
#include <string_view>

#include "base/result.hpp"

namespace platform {

class Opener {
 public:
  virtual ~Opener() = default;

  // Asks the desktop to open `url` and waits until the launch has been made. Success means the
  // handler was started, not that the page loaded. Callers pass only https URLs without user
  // information. May block; callable from any thread.
  virtual base::Status open(std::string_view url) = 0;
};

}  // namespace platform
