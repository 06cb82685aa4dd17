#pragma once
// The size a window opens at on the screen it lands on.
#include <algorithm>

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// What a window asks for, narrowed on each axis to the room the monitor's work area leaves beside
// the window's frame (title bar and borders, zero when not known), and never below the window's
// minimum, even on a screen smaller than that. An axis of the work area that is not known (zero or
// less) leaves that axis as asked.
inline Size fit_to_work_area(Size wanted, Size minimum, Size work_area, Size frame = {}) {
  auto axis = [](int want, int least, int area, int border) {
    if (area <= 0) return std::max(want, least);
    return std::max(std::min(want, area - std::max(border, 0)), least);
  };
  return {axis(wanted.width, minimum.width, work_area.width, frame.width),
          axis(wanted.height, minimum.height, work_area.height, frame.height)};
}

}  // namespace platform
