// The size a window opens at, from the monitor's work area.
#include "platform/window_size.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace platform {
// Lets gtest print a failing Size as width x height rather than as raw bytes.
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }
}  // namespace platform

namespace {

using platform::Size;

// One screen: its work area, the frame size, and the size expected back.
struct Case {
  const char* name;
  Size work_area;
  Size frame;
  Size expected;
};

// The main window's request: 1380 × 900, at least 1050 × 700.
constexpr Size kWanted{1380, 900};
constexpr Size kMinimum{1050, 700};

TEST(FitToWorkArea, MainWindowOnScreensOfEverySize) {
  // For example, a 1366 x 741 work area less a 0 x 37 frame leaves 1366 x 704. At 1100 x 720 the
  // same frame leaves 683 in height, so the 700 minimum wins.
  const Case cases[] = {
      {"large screen: as asked", {1920, 1053}, {}, {1380, 900}},
      {"exactly the size asked", {1380, 900}, {}, {1380, 900}},
      {"laptop 1366 x 768 under a 27 px panel", {1366, 741}, {}, {1366, 741}},
      {"only the width is short", {1280, 1024}, {}, {1280, 900}},
      {"only the height is short", {1600, 860}, {}, {1380, 860}},
      {"the frame takes its room", {1366, 741}, {0, 37}, {1366, 704}},
      {"the frame on a large screen changes nothing", {1920, 1053}, {2, 37}, {1380, 900}},
      {"smaller than the minimum: the minimum", {1024, 600}, {}, {1050, 700}},
      {"the frame pushes below the minimum: the minimum", {1100, 720}, {0, 37}, {1100, 700}},
      {"work area not known: as asked", {0, 0}, {}, {1380, 900}},
      {"one axis not known: that axis as asked", {1366, 0}, {}, {1366, 900}},
      {"a negative frame counts as none", {1366, 741}, {-5, -5}, {1366, 741}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::fit_to_work_area(kWanted, kMinimum, c.work_area, c.frame), c.expected)
        << c.name;
  }
}

TEST(FitToWorkArea, AWindowWithoutMinimumTakesTheWorkArea) {
  // With an empty minimum, a 640 x 480 work area shrinks an 800 x 600 request, while a larger area
  // leaves it as asked.
  EXPECT_EQ(platform::fit_to_work_area({800, 600}, {}, {640, 480}), (Size{640, 480}));
  EXPECT_EQ(platform::fit_to_work_area({800, 600}, {}, {1920, 1080}), (Size{800, 600}));
}

}  // namespace
