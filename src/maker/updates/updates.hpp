#pragma once
// The update check: whether the maker has published a newer build of this program for this
// platform, and opening the download page in the user's browser. Nothing is downloaded or
// installed here; the browser does that.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "core/action.hpp"
#include "maker/client/backend.hpp"

namespace net {
class Client;
}
namespace platform {
class Opener;
}

namespace updates {

// Allowed before sign-in, so the notice shows on the sign-in screen too.
inline constexpr action::Row kRows[] = {
    {.name = "app_update_open", .open = true, .quiet = true, .no_backup = true},
    {.name = "app_update_check", .open = true, .quiet = true, .no_backup = true},
};

// The manifest request's own limit, shorter than the shared client's.
inline constexpr std::int64_t kCheckTimeoutMs = 10'000;
// The most manifest bytes read; one more and the check fails.
inline constexpr std::size_t kMaxManifestBytes = 65'536;
// Release notes are cut to this many characters (Unicode scalar values).
inline constexpr std::size_t kMaxNotesChars = 8000;

inline constexpr const char* kNoAnswer = "暂时无法检查更新，请稍后重试";
inline constexpr const char* kUnavailable = "更新服务暂不可用，请稍后重试";
inline constexpr const char* kTooLarge = "更新信息过大";
inline constexpr const char* kReadFailed = "更新信息读取失败";
inline constexpr const char* kNotJson = "更新信息格式无效";
inline constexpr const char* kCannotOpen = "无法打开下载页面";

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// One part: decimal digits with at most one leading "+", leading zeros allowed, fitting in 64
// bits without sign. Nothing else (no spaces, no "-", not empty).
std::optional<std::uint64_t> parse_version_part(std::string_view text);
// Exactly three parts separated by ".".
std::optional<VersionTriple> parse_version_triple(std::string_view text);

// `updates::UpdateInfo` from a parsed manifest: {available, currentVersion, notes, version}. An
// update is offered only for a version above `config.version` with a build (an object) under
// `platforms` for `config.update_platform`.
base::json update_info(const base::json& manifest, const maker::Config& config);

// `app_update_check`: GET /downloads/latest.json without Authorization, limited to `timeout_ms`
// and to kMaxManifestBytes of body.
base::Result<base::json> check_for_update(const net::Client& client, const maker::Config& config,
                                          std::int64_t timeout_ms = kCheckTimeoutMs);

// `app_update_open`: the base URL followed by "/downloads" in the default browser; {"ok": true}.
base::Result<base::json> open_download_page(platform::Opener& opener, const maker::Config& config);

// What the two actions need, registered at start-up.
struct Updates {
  std::shared_ptr<net::Client> client;
  maker::Config config;
  std::shared_ptr<platform::Opener> opener;
  std::int64_t timeout_ms = kCheckTimeoutMs;
};

// The handler of kRows.
action::Outcome run_action(const Updates& updates, std::string_view action);

}  // namespace updates
