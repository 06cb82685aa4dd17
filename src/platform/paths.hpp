#pragma once
// Where the application keeps its files on this desktop.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace platform {

// The per-user application-data directory: $XDG_DATA_HOME/<identifier>, or
// $HOME/.local/share/<identifier> when XDG_DATA_HOME is unset, empty or relative (a relative
// value is invalid by the XDG rules and ignored).
inline base::Result<std::filesystem::path> data_directory(std::string_view xdg_data_home,
                                                          std::string_view home,
                                                          std::string_view identifier) {
  std::filesystem::path base;
  if (!xdg_data_home.empty() && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = std::filesystem::path(xdg_data_home);
  } else if (!home.empty() && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return base::fail("无法确定本机数据目录");
  }
  return base / identifier;
}

// The web views' storage, both inside the data directory (owner only): the shared website data
// of the interface's pages and their cache.
inline std::filesystem::path web_data_directory(const std::filesystem::path& data) {
  return data / "webview";
}
inline std::filesystem::path web_cache_directory(const std::filesystem::path& data) {
  return data / "webview-cache";
}

}  // namespace platform
