/*
 * Tests rental::save_device_template, which writes a workbook into a downloads folder. A save
 * takes the plain template name or the lowest free " (n)" suffix, and leaves existing files and
 * symbolic links untouched. Under umask 022 the new file gets mode 0644. A failed write or refused
 * input leaves no file. FileSizeLimit lowers the process file-size limit for a scope so that
 * writes fail partway, and the two helpers read back contents and count directory entries.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  // SIGXFSZ is ignored because its default action ends the process; while it is ignored, an
  // over-limit write fails with EFBIG instead.
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Puts back the saved limit and then the earlier handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

TEST(DeviceTemplate, ASaveTakesTheTemplatesNameOrTheFirstFreeNumberAndOverwritesNothing) {
  const std::string workbook = "PK\x03\x04" + std::string(100000, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> there;  // files in Downloads before the save
    std::string name;                // the file the save makes
  };
  const Case cases[] = {
      {"an empty folder", {}, "设备导入模板.xlsx"},
      {"the name taken", {"设备导入模板.xlsx"}, "设备导入模板 (1).xlsx"},
      {"two taken", {"设备导入模板.xlsx", "设备导入模板 (1).xlsx"}, "设备导入模板 (2).xlsx"},
      {"a gap", {"设备导入模板.xlsx", "设备导入模板 (2).xlsx"}, "设备导入模板 (1).xlsx"},
      {"only a number taken", {"设备导入模板 (1).xlsx"}, "设备导入模板.xlsx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::TempDir downloads("downloads");
    for (const std::string& name : c.there) std::ofstream(downloads.path() / name) << "the seller's own " << name;
    // umask 022 is set around the call so the expected 0644 does not depend on the runner's umask.
    const mode_t mask = ::umask(022);
    auto saved = rental::save_device_template(downloads.path(), workbook);
    ::umask(mask);
    ASSERT_TRUE(saved.ok()) << saved.error();
    const fs::path path = (*saved)["path"].get<std::string>();
    EXPECT_EQ(path, downloads.path() / c.name);
    EXPECT_EQ(read_file(path), workbook);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Files already there keep their contents, and the folder gains exactly one file.
    for (const std::string& name : c.there) EXPECT_EQ(read_file(downloads.path() / name), "the seller's own " + name);
    EXPECT_EQ(count_files(downloads.path()), c.there.size() + 1);
  }
}

TEST(DeviceTemplate, ALinkAtTheNameIsNeitherFollowedNorReplaced) {
  support::TempDir downloads("downloads");
  support::TempDir elsewhere("elsewhere");
  const fs::path target = elsewhere.path() / "victim";
  // The link dangles into another folder. The save must pick (1), never create the target, and
  // leave the link in place.
  fs::create_symlink(target, downloads.path() / "设备导入模板.xlsx");
  auto saved = rental::save_device_template(downloads.path(), "PK");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(fs::path((*saved)["path"].get<std::string>()).filename(), "设备导入模板 (1).xlsx");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(downloads.path() / "设备导入模板.xlsx"));
}

TEST(DeviceTemplate, AWriteThatFailsLeavesNoFileBehind) {
  support::TempDir downloads("downloads");
  const std::string workbook(200000, 'x');
  base::Result<base::json> saved = base::fail("");
  {
    FileSizeLimit limit(4096);
    // 200000 bytes cannot fit under a 4096-byte limit, so the write fails partway.
    saved = rental::save_device_template(downloads.path(), workbook);
  }
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "模板保存失败");
  EXPECT_EQ(count_files(downloads.path()), 0u);

  // A workbook that fits is written whole under the same limit.
  FileSizeLimit limit(4096);
  // Exactly 4096 bytes is the boundary: the limit refuses writes beyond it, so this one completes.
  auto small = rental::save_device_template(downloads.path(), std::string(4096, 'y'));
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(read_file((*small)["path"].get<std::string>()), std::string(4096, 'y'));
}

TEST(DeviceTemplate, NoFolderOrNoWorkbookMakesNoFile) {
  support::TempDir root("downloads");
  // A missing folder and an empty workbook get different messages, and neither leaves a file in
  // root.
  auto missing = rental::save_device_template(root.path() / "gone", "PK");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "无法保存模板到下载文件夹");
  auto empty = rental::save_device_template(root.path(), "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "模板保存失败");
  EXPECT_EQ(count_files(root.path()), 0u);
}

}  // namespace
