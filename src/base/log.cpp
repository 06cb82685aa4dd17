#include "base/log.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace base::log {
namespace {

std::atomic<Level> threshold{Level::info};

std::mutex mu;
CaptureSink* capture = nullptr;  // guarded by mu

const char* name(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
  }
  return "?";
}

// One entry is one line: control characters of a cause (an SQLite or GLib message may carry a
// line break) become spaces.
void append_clean(std::string& out, std::string_view text) {
  for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
}

}  // namespace

void set_level(Level level) { threshold.store(level); }

void write(Level level, std::string_view where, std::string_view cause) {
  if (level < threshold.load()) return;
  std::string line = "stallhand ";
  line += name(level);
  line += ' ';
  append_clean(line, where);
  line += ": ";
  append_clean(line, cause);
  std::lock_guard lock(mu);
  if (capture) {
    capture->lines_.push_back(std::move(line));
    return;
  }
  line += '\n';
  // One write per line, so lines of different threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

CaptureSink::CaptureSink() {
  std::lock_guard lock(mu);
  previous_ = capture;
  capture = this;
}

CaptureSink::~CaptureSink() {
  std::lock_guard lock(mu);
  capture = previous_;
}

std::vector<std::string> CaptureSink::lines() const {
  std::lock_guard lock(mu);
  return lines_;
}

std::string CaptureSink::text() const {
  std::string out;
  for (const auto& l : lines()) out += l + "\n";
  return out;
}

}  // namespace base::log
