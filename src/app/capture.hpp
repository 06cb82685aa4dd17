#pragma once
// The `capture_image` action: the desktop's interactive region capture, checked as a chat image.
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/screen_capture.hpp"

namespace platform {

inline constexpr const char* kCaptureCannotStart = "无法启动系统截图，请使用系统截图后粘贴";

// {base64, mime} with the MIME type the bytes show, or {cancelled: true};
// "无法启动系统截图，请使用系统截图后粘贴" when nothing could be started; the image check's error
// for a picture it refuses. Blocks for as long as the user takes: run it on the blocking pool.
base::Result<base::json> capture_screen_region(ScreenCapturer& capturer);

}  // namespace platform
