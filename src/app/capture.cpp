#include "app/capture.hpp"

#include "base/codec.hpp"
#include "shop/desk/image.hpp"

namespace platform {

base::Result<base::json> capture_screen_region(ScreenCapturer& capturer) {
  // One byte past the largest picture, so that an oversized one is refused as such.
  CaptureOutcome outcome = capturer.capture_region(desk::kMaxImageBytes + 1);
  switch (outcome.status) {
    case CaptureOutcome::Status::unavailable:
      return base::fail(kCaptureCannotStart);
    case CaptureOutcome::Status::cancelled:
      return base::json{{"cancelled", true}};
    case CaptureOutcome::Status::captured:
      break;
  }
  BASE_ASSIGN_OR_RETURN(std::string mime, desk::sniff_image(outcome.bytes));
  // The type the bytes show: a tool may well write JPEG whatever the file is called.
  return base::json{{"base64", base::base64_encode(outcome.bytes)}, {"mime", std::move(mime)}};
}

}  // namespace platform
