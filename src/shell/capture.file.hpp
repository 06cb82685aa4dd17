#pragma once
// The picture file a screenshot left behind: read without following a link, and removed.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace shell {

// Reads a captured file without following a symbolic link, and only when it is a regular file:
// at most `limit` bytes, so an oversized file is known as such without being loaded whole. None
// when it is missing, empty or unreadable.
std::optional<std::string> read_capture_file(const std::filesystem::path& path, std::size_t limit);

// Removes the file when it is a regular file; a link (or anything else) at the path is left, and
// never followed. Failures are ignored.
void remove_capture_file(const std::filesystem::path& path);

}  // namespace shell
