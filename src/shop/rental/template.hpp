#pragma once
// The device-import template as the user downloads it: the embedded workbook written to a new
// file of its own in the Downloads folder.
#include <filesystem>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace rental {

inline constexpr const char* kTemplateNotCreated = "无法保存模板到下载文件夹";
inline constexpr const char* kTemplateNotWritten = "模板保存失败";

// Writes all of `bytes` to the open file `fd`, going on after a write interrupted by a signal;
// a write error, or a write that takes no bytes, fails.
base::Status write_device_template(int fd, std::string_view bytes);

// Writes `workbook` to "设备导入模板.xlsx" in `folder`, or, when that name is taken, to the first
// free of "设备导入模板 (1).xlsx", "设备导入模板 (2).xlsx", ...; created new (never overwriting)
// with mode 0666 before the umask. Answers {path} with the path as text (bytes that are not UTF-8
// replaced by U+FFFD). A file that cannot be created is "无法保存模板到下载文件夹". A write that
// fails (a full disk, a size limit) is "模板保存失败" and removes the file it had created, so no
// broken workbook stays in Downloads; an empty `workbook` (none embedded) fails the same way
// before any file is made.
base::Result<base::json> save_device_template(const std::filesystem::path& folder,
                                              std::string_view workbook);

}  // namespace rental
