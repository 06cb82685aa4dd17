// Screen-region capture through a region tool, with small shell scripts standing in for the tool:
// what each outcome answers, and that no temporary file or directory survives any of them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "base/codec.hpp"
#include "app/capture.hpp"
#include "shell/capture.file.hpp"
#include "shell/portal.screenshot.hpp"
#include "shell/tool.region.hpp"

namespace fs = std::filesystem;
using base::json;
using S = platform::CaptureOutcome::Status;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR", 8) + "pixels";
const std::string kJpeg = std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10) + "pixels";

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class RegionTool : public ::testing::Test {
 protected:
  RegionTool() : base_(fs::current_path() / ("capture-test-" + base::uuid_v4())) {
    fs::create_directories(base_ / "tmp");
    write_file(base_ / "shot.png", kPng);
    write_file(base_ / "shot.jpg", kJpeg);
  }
  ~RegionTool() override { fs::remove_all(base_); }

  // A tool that checks its arguments, notes what it was given, then runs `body` with the output
  // file in "$3".
  fs::path tool(const std::string& body) {
    const fs::path path = base_ / ("tool-" + base::uuid_v4());
    write_file(path, "#!/bin/sh\n"
                     "[ \"$1\" = -a ] && [ \"$2\" = -f ] && [ $# -eq 3 ] || exit 9\n"
                     "basename \"$3\" > '" + (base_ / "seen").string() + "'\n"
                     "stat -c '%a %F' \"$(dirname \"$3\")\" \"$3\" >> '" + (base_ / "seen").string() + "'\n"
                     "PNG='" + (base_ / "shot.png").string() + "'\n"
                     "JPG='" + (base_ / "shot.jpg").string() + "'\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  shell::RegionToolCapturer capturer(const fs::path& program) {
    return shell::RegionToolCapturer({program.string(), {"-a", "-f"}, base_ / "tmp"});
  }

  bool temp_root_empty() { return fs::is_empty(base_ / "tmp"); }
  std::string seen() { return read_file(base_ / "seen"); }

  fs::path base_;
};

TEST_F(RegionTool, EachOutcome) {
  struct Case {
    std::string name, body, expect;
  } cases[] = {
      {"png", "cat \"$PNG\" > \"$3\"",
       json{{"base64", base::base64_encode(kPng)}, {"mime", "image/png"}}.dump()},
      // Reported as what the bytes are, whatever the file is called.
      {"jpeg", "cat \"$JPG\" > \"$3\"",
       json{{"base64", base::base64_encode(kJpeg)}, {"mime", "image/jpeg"}}.dump()},
      {"exit failure", "cat \"$PNG\" > \"$3\"; exit 1", R"({"cancelled":true})"},
      {"killed", "cat \"$PNG\" > \"$3\"; kill -9 $$", R"({"cancelled":true})"},
      {"no file", "rm -f \"$3\"", R"({"cancelled":true})"},
      {"nothing written", "true", R"({"cancelled":true})"},
      {"garbage", "echo 'this is no picture at all' > \"$3\"", "图片格式不支持"},
      {"over size", "{ cat \"$PNG\"; head -c 10485760 /dev/zero; } > \"$3\"",
       "请选择 10 MB 以内的 PNG、JPEG、GIF 或 WebP 图片"},
      // A link put in place of the file is not followed.
      {"symlink", "rm -f \"$3\"; ln -s \"$PNG\" \"$3\"", R"({"cancelled":true})"},
      {"litter", "cat \"$PNG\" > \"$3\"; d=$(dirname \"$3\"); echo x > \"$d/more\"; mkdir \"$d/sub\"",
       json{{"base64", base::base64_encode(kPng)}, {"mime", "image/png"}}.dump()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cap = capturer(tool(c.body));
    auto r = platform::capture_screen_region(cap);
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.expect);
    EXPECT_TRUE(temp_root_empty());
    // A directory of its own and a new, empty, owner-only file named as the design says.
    const std::string notes = seen();
    EXPECT_TRUE(notes.starts_with("derezo-capture-")) << notes;
    EXPECT_NE(notes.find(".png\n700 directory\n600 regular empty file\n"), std::string::npos) << notes;
  }
}

TEST_F(RegionTool, AToolThatCannotStart) {
  auto missing = capturer(base_ / "no-such-tool");
  EXPECT_EQ(missing.capture_region(1 << 20).status, S::unavailable);
  EXPECT_EQ(platform::capture_screen_region(missing).error(), "无法启动系统截图，请使用系统截图后粘贴");
  EXPECT_TRUE(temp_root_empty());

  // Started as given, never through a shell or a search of PATH.
  auto bare = shell::RegionToolCapturer({"sh", {"-c", "exit 0"}, base_ / "tmp"});
  EXPECT_EQ(bare.capture_region(1 << 20).status, S::unavailable);
  EXPECT_TRUE(temp_root_empty());
}

TEST_F(RegionTool, TheToolInheritsNoDescriptorOfOurs) {
  // A descriptor left open across exec by some library, as a database or socket might be.
  int leaky = ::open((base_ / "shot.png").c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  ASSERT_EQ(::dup2(leaky, 42), 42);
  ::close(leaky);
  auto cap = capturer(tool("[ -e /proc/$$/fd/42 ] && exit 1; cat \"$PNG\" > \"$3\""));
  EXPECT_EQ(cap.capture_region(1 << 20).status, S::captured);
  ::close(42);
}

TEST_F(RegionTool, ConcurrentCapturesDoNotMeet) {
  auto cap = capturer(tool("sleep 0.2; cat \"$PNG\" > \"$3\""));
  auto other = std::async(std::launch::async, [&] { return cap.capture_region(1 << 20); });
  auto mine = cap.capture_region(1 << 20);
  EXPECT_EQ(mine.status, S::captured);
  EXPECT_EQ(other.get().status, S::captured);
  EXPECT_TRUE(temp_root_empty());
}

class Scripted : public platform::ScreenCapturer {
 public:
  Scripted(S status, int* calls) : status_(status), calls_(calls) {}
  platform::CaptureOutcome capture_region(std::size_t) override {
    ++*calls_;
    return {status_, status_ == S::captured ? kPng : ""};
  }

 private:
  S status_;
  int* calls_;
};

TEST(FirstAvailable, FallsBackOnlyWhenTheFirstCannotStart) {
  int portal = 0, tool = 0;
  shell::FirstAvailableCapturer chain(
      {std::make_shared<Scripted>(S::unavailable, &portal), std::make_shared<Scripted>(S::captured, &tool)});
  EXPECT_EQ(chain.capture_region(1 << 20).status, S::captured);
  EXPECT_EQ(std::make_pair(portal, tool), std::make_pair(1, 1));

  // A cancelled portal capture is the user's answer: the tool is not started after it.
  shell::FirstAvailableCapturer cancelled(
      {std::make_shared<Scripted>(S::cancelled, &portal), std::make_shared<Scripted>(S::captured, &tool)});
  EXPECT_EQ(cancelled.capture_region(1 << 20).status, S::cancelled);
  EXPECT_EQ(std::make_pair(portal, tool), std::make_pair(2, 1));

  shell::FirstAvailableCapturer none({std::make_shared<Scripted>(S::unavailable, &portal)});
  EXPECT_EQ(none.capture_region(1 << 20).status, S::unavailable);
}

TEST(CaptureFile, ReadsOnlyRegularFilesUpToTheLimit) {
  const fs::path dir = fs::current_path() / ("capture-read-" + base::uuid_v4());
  fs::create_directories(dir);
  write_file(dir / "a", "0123456789");
  EXPECT_EQ(shell::read_capture_file(dir / "a", 4), std::optional<std::string>("0123"));
  EXPECT_EQ(shell::read_capture_file(dir / "a", 100), std::optional<std::string>("0123456789"));
  write_file(dir / "empty", "");
  EXPECT_FALSE(shell::read_capture_file(dir / "empty", 100));
  EXPECT_FALSE(shell::read_capture_file(dir / "missing", 100));
  EXPECT_FALSE(shell::read_capture_file(dir, 100));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(shell::read_capture_file(dir / "fifo", 100));  // and does not hang on it

  // Removal takes regular files only: a link goes neither itself nor through to its target.
  fs::create_symlink(dir / "a", dir / "link");
  shell::remove_capture_file(dir / "link");
  shell::remove_capture_file(dir / "fifo");
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::exists(dir / "fifo"));
  shell::remove_capture_file(dir / "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
  fs::remove_all(dir);
}

}  // namespace
