#pragma once
// One line of the project's table of figures: bench/run-all runs every side-by-side benchmark and
// collects these lines into one table, each figure beside its goal and the machine's load.
#include <cstdio>
#include <string>

namespace bench {

// "figure: NAME | VALUE | GOAL"; VALUE and GOAL end in their unit ("1.23x", "85 ms").
inline void figure(const std::string& name, const std::string& value, const std::string& goal) {
  std::printf("figure: %s | %s | %s\n", name.c_str(), value.c_str(), goal.c_str());
  std::fflush(stdout);
}

// "1.23x", or "-" when there is nothing to divide by.
inline std::string times(double a, double b) {
  if (!(b > 0) || !(a >= 0)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", a / b);
  return text;
}

// "85 ms" (no decimals from 10 ms on).
inline std::string ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value >= 10 ? "%.0f ms" : "%.1f ms", value);
  return text;
}

}  // namespace bench
