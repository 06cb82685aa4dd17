#pragma once
// The diagnostic log: why something failed where the user is shown a fixed text instead (SQLite's
// message behind "无法读取登录状态", the GLib error behind "无法连接系统密钥环"). One line per
// entry on the process's standard error, "stallhand <level> <where>: <cause>".
//
// Causes are messages of libraries and the system (SQLite, libcurl, GLib, errno, our own fixed
// texts), never a value the system handles: no cookie, token, key, Cookie header or message body
// is ever passed here, and neither is a parser's message that quotes its input.
#include <string>
#include <string_view>
#include <vector>

namespace base::log {

enum class Level { debug, info, warn, error };

// Entries below this level are dropped; info by default.
void set_level(Level level);

void write(Level level, std::string_view where, std::string_view cause);
inline void debug(std::string_view where, std::string_view cause) { write(Level::debug, where, cause); }
inline void info(std::string_view where, std::string_view cause) { write(Level::info, where, cause); }
inline void warn(std::string_view where, std::string_view cause) { write(Level::warn, where, cause); }
inline void error(std::string_view where, std::string_view cause) { write(Level::error, where, cause); }

// Tests: while one lives, entries are kept here instead of going to standard error.
class CaptureSink {
 public:
  CaptureSink();
  ~CaptureSink();
  CaptureSink(const CaptureSink&) = delete;
  CaptureSink& operator=(const CaptureSink&) = delete;

  // The lines written so far, without their line ends.
  std::vector<std::string> lines() const;
  // All lines joined, for searching.
  std::string text() const;

 private:
  friend void write(Level, std::string_view, std::string_view);
  CaptureSink* previous_;
  std::vector<std::string> lines_;
};

}  // namespace base::log
