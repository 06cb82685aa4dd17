#pragma once
// The login window's cookies as a shop's jar: which of the window's cookies count, and the read
// itself, which needs the main thread and so never waits for it without a limit.
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "market/mtop/mtop.hpp"
#include "platform/shell.hpp"

namespace login {

inline constexpr std::string_view kLoginLabel = "login";
// How long one read waits for the main thread before it counts as failed.
inline constexpr std::chrono::milliseconds kCookieReadLimit{10000};

// The jar made of a window's cookies, in the order received. Only the gateway host (first
// choice), the bare web domain and the web host count, matched exactly after leading dots are
// stripped and letters lowercased; empty values and cookies whose expiry is not later than
// `now_seconds` are skipped. Of two cookies of one name the higher priority wins and an equal one
// keeps the first.
mtop::CookieJar pick_login_cookies(const std::vector<platform::Cookie>& cookies, const mtop::Config& site,
                                   std::int64_t now_seconds);

// Reads the login window's cookies and picks its jar. Blocks the calling thread (the blocking
// pool) for at most `limit`; a main thread that does not answer in time is a failed read. The
// error text never quotes a cookie.
base::Result<mtop::CookieJar> read_login_cookies(platform::Shell& shell, const mtop::Config& site,
                                                 std::chrono::milliseconds limit = kCookieReadLimit);

}  // namespace login
