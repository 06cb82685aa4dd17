#pragma once
// A fresh directory of the test's own under the system's temporary directory, removed with
// everything in it when the test is done.
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class TempDir {
 public:
  // Made with mkdtemp (mode 0700, a name nobody else can have taken), named after `prefix`.
  explicit TempDir(std::string_view prefix = "stallhand-test");
  // Restores the owner's permissions where a test narrowed them, then removes everything.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // The path of `name` inside, as text (for APIs that take a path string).
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace support
