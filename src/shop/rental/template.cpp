#include "shop/rental/template.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/codec.hpp"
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

base::Result<base::json> save_device_template(const std::filesystem::path& folder,
                                              std::string_view workbook) {
  if (workbook.empty()) return base::fail(kTemplateNotWritten);
  const std::filesystem::path path = folder / ("设备导入模板-" + base::uuid_v4() + ".xlsx");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
