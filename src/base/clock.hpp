#pragma once
// The process clock. Production reads the wall clock; tests install a fixed or stepped clock.
#include <atomic>
#include <cstdint>
#include <string>

namespace base {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock milliseconds since the Unix epoch; 0 when the clock reads earlier.
  virtual std::int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
};

// A clock that reads a settable value (tests).
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t ms) : ms_(ms) {}
  std::int64_t now_ms() const override { return ms_.load(); }
  void set(std::int64_t ms) { ms_.store(ms); }
  void advance(std::int64_t delta) { ms_.fetch_add(delta); }

 private:
  std::atomic<std::int64_t> ms_;
};

// The clock every module reads through `now_ms`.
const Clock& clock();
// Installs another clock (nullptr restores the system clock); returns the previous one.
const Clock* set_clock(const Clock* clock);

// Current time in milliseconds since the epoch (0 before 1970).
std::int64_t now_ms();

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& c) : previous_(set_clock(&c)) {}
  ~ScopedClock() { set_clock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

// Calendar days in UTC+8, the marketplace's time zone.
constexpr std::int64_t kUtc8OffsetMs = 8LL * 3600 * 1000;
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// Days since 1970-01-01 of the UTC+8 calendar day that holds `ms`.
std::int64_t utc8_day(std::int64_t ms);
// "YYYY-MM-DD" of a day number.
std::string day_text(std::int64_t day);
// "YYYY-MM-DD" of the UTC+8 day holding `ms`.
std::string utc8_date(std::int64_t ms);
// Day number of a strict "YYYY-MM-DD" text naming a real calendar date; false when invalid.
bool parse_day(const std::string& text, std::int64_t& day);
// Milliseconds of 00:00 UTC+8 of a day number.
std::int64_t utc8_day_start_ms(std::int64_t day);

}  // namespace base
