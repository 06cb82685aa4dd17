#include "shop/rental/template.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/text.hpp"

namespace rental {

base::Status write_device_template(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return base::fail(kTemplateNotWritten);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::ok();
}

namespace {

// A file name is tried again with the next number this many times before the save gives up.
constexpr int kMostNumbers = 9999;

// "设备导入模板.xlsx", and then, as a desktop names a download whose name is taken,
// "设备导入模板 (1).xlsx", "设备导入模板 (2).xlsx", ...
std::string template_name(int number) {
  if (number == 0) return "设备导入模板.xlsx";
  return "设备导入模板 (" + std::to_string(number) + ").xlsx";
}

}  // namespace

base::Result<base::json> save_device_template(const std::filesystem::path& folder,
                                              std::string_view workbook) {
  if (workbook.empty()) return base::fail(kTemplateNotWritten);
  std::filesystem::path path;
  int fd = -1;
  // Each name is created new or not at all (O_EXCL, which also refuses a link at the name), so a
  // file the seller has there, a filled-in template say, is never written over, and two saves
  // at once never share a file.
  for (int number = 0; fd < 0 && number <= kMostNumbers; ++number) {
    path = folder / template_name(number);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return base::fail(kTemplateNotCreated);
  base::Status written = write_device_template(fd, workbook);
  // A close that fails may have lost buffered bytes: the file is not known to be whole.
  if (::close(fd) != 0 && written.ok()) written = base::fail(kTemplateNotWritten);
  if (!written.ok()) {
    // Only this file, which O_EXCL made ours; a partial workbook would look like a good one.
    ::unlink(path.c_str());
    return written.take_error();
  }
  return base::json{{"path", base::utf8_replace_invalid(path.string())}};
}

}  // namespace rental
