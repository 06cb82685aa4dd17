#include "shop/rental/template.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/codec.hpp"
#include "base/text.hpp"

namespace rental {

base::Result<base::json> save_device_template(const std::filesystem::path& folder,
                                              std::string_view workbook) {
  const std::filesystem::path path = folder / ("设备导入模板-" + base::uuid_v4() + ".xlsx");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return base::fail(kTemplateNotCreated);
  bool written = true;
  while (written && !workbook.empty()) {
    ssize_t n = ::write(fd, workbook.data(), workbook.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else workbook.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) written = false;
  if (!written) return base::fail(kTemplateNotWritten);
  return base::json{{"path", base::utf8_replace_invalid(path.string())}};
}

}  // namespace rental
