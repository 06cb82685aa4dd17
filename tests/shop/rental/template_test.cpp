#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shop/rental/template.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count_files(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Writes beyond `limit` bytes fail with EFBIG while it is in place, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

TEST(DeviceTemplate, EachSaveIsANewFileWithTheWholeWorkbook) {
  support::TempDir downloads("downloads");
  const std::string workbook = "PK\x03\x04" + std::string(100000, 'x');
  const mode_t mask = ::umask(022);
  auto first = rental::save_device_template(downloads.path(), workbook);
  auto second = rental::save_device_template(downloads.path(), workbook);
  ::umask(mask);
  ASSERT_TRUE(first.ok() && second.ok());
  const fs::path a = (*first)["path"].get<std::string>(), b = (*second)["path"].get<std::string>();
  EXPECT_NE(a, b);
  for (const fs::path& p : {a, b}) {
    EXPECT_EQ(p.parent_path(), downloads.path());
    const std::string name = p.filename().string();
    EXPECT_TRUE(name.starts_with("设备导入模板-") && name.ends_with(".xlsx")) << name;
    EXPECT_EQ(name.size(), std::string("设备导入模板-").size() + 36 + 5) << name;
    EXPECT_EQ(read_file(p), workbook);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

TEST(DeviceTemplate, AWriteThatFailsLeavesNoFileBehind) {
  support::TempDir downloads("downloads");
  const std::string workbook(200000, 'x');
  base::Result<base::json> saved = base::fail("");
  {
    FileSizeLimit limit(4096);
    saved = rental::save_device_template(downloads.path(), workbook);
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "模板保存失败");
  EXPECT_EQ(count_files(downloads.path()), 0u);

  // A workbook that fits is written whole under the same limit.
  FileSizeLimit limit(4096);
  auto small = rental::save_device_template(downloads.path(), std::string(4096, 'y'));
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(read_file((*small)["path"].get<std::string>()), std::string(4096, 'y'));
}

TEST(DeviceTemplate, NoFolderOrNoWorkbookMakesNoFile) {
  support::TempDir root("downloads");
  auto missing = rental::save_device_template(root.path() / "gone", "PK");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "无法保存模板到下载文件夹");
  auto empty = rental::save_device_template(root.path(), "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "模板保存失败");
  EXPECT_EQ(count_files(root.path()), 0u);
}

}  // namespace
