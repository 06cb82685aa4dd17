#pragma once
// Screen-region capture as the core asks for it: the user selects a region with the desktop's
// interactive screenshot and the picture comes back as bytes. The shell implements it with the
// desktop portal and a region tool as fallback.
#include <cstddef>
#include <string>

namespace platform {

struct CaptureOutcome {
  enum class Status {
    captured,     // `bytes` holds the file as written (possibly cut at the read limit)
    cancelled,    // the user cancelled, the tool failed, or no readable picture resulted
    unavailable,  // this way of capturing cannot be started here
  };
  Status status = Status::cancelled;
  std::string bytes;
};

class ScreenCapturer {
 public:
  virtual ~ScreenCapturer() = default;
  // Lets the user select a region and waits for the outcome, however long that takes: run it on
  // the blocking pool, never on a worker or the main thread. At most `max_bytes` of the picture
  // are read, so an oversized one is known as such without being loaded whole.
  virtual CaptureOutcome capture_region(std::size_t max_bytes) = 0;
};

}  // namespace platform
