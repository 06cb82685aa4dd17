// The "--seed-demo-once DIR" mode on temporary directories.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/seed_demo_once.hpp"
#include "base/clock.hpp"
#include "store/database.hpp"
#include "store/demo/demo.hpp"
#include "store/records.hpp"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory, removed in TearDown, and runs under a fixed clock;
// clock_ is declared before scoped_, so it is built first and outlives it.
class SeedDemoOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "seed-demo-once-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created directory's path.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path db_path() const { return dir_ / "assistant.sqlite3"; }
  // Opening the path makes an empty database for the tests that need one.
  void create_database() { ASSERT_TRUE(store::open_database(db_path().string()).ok()); }
  // Both streams are cleared first, so each check sees only this call's output.
  int run(std::vector<const char*> argv) {
    out_.str("");
    err_.str("");
    return app::run_seed_demo_once(static_cast<int>(argv.size()), argv.data(), out_, err_);
  }
  std::size_t count(const char* kind) {
    auto conn = store::open_database(db_path().string()).value();
    return store::list_records(*conn, kind).value().size();
  }

  base::FixedClock clock_{1772380799999};
  base::ScopedClock scoped_{clock_};
  fs::path dir_;
  std::ostringstream out_, err_;
};

}  // namespace

// Only an exact argv[1] selects the mode; the directory itself is not needed for selection.
TEST_F(SeedDemoOnce, SelectedOnlyByTheExactFirstArgument) {
  struct Case { std::vector<const char*> argv; bool want; } cases[] = {
      {{"stallhand", "--seed-demo-once", "/tmp"}, true},
      {{"stallhand", "--seed-demo-once"}, true},
      {{"stallhand"}, false},
      {{"stallhand", "--SEED-DEMO-ONCE", "/tmp"}, false},
      {{"stallhand", "--seed-demo-once=/tmp"}, false},
      {{"stallhand", "/tmp", "--seed-demo-once"}, false},
      {{"stallhand", "--cloud-backup-once", "/tmp"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app::is_seed_demo_once(static_cast<int>(c.argv.size()), c.argv.data()), c.want) << c.argv.size();
}

TEST_F(SeedDemoOnce, WithoutADirectoryArgument) {
  EXPECT_EQ(run({"stallhand", "--seed-demo-once"}), 1);
  EXPECT_EQ(err_.str(), "请指定本机数据目录\n");
  EXPECT_EQ(out_.str(), "");
}

TEST_F(SeedDemoOnce, WithoutADatabaseCreatesNothing) {
  EXPECT_EQ(run({"stallhand", "--seed-demo-once", dir_.c_str()}), 1);
  EXPECT_EQ(err_.str(), "数据库不存在\n");
  EXPECT_EQ(out_.str(), "");
  // An existing directory without a database gains no files, and a missing directory is not
  // created.
  EXPECT_TRUE(fs::is_empty(dir_));

  EXPECT_EQ(run({"stallhand", "--seed-demo-once", (dir_ / "missing").c_str()}), 1);
  EXPECT_EQ(err_.str(), "数据库不存在\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Extra arguments after the directory are ignored.
TEST_F(SeedDemoOnce, UpgradesAnExistingDatabaseAndIgnoresFurtherArguments) {
  create_database();
  EXPECT_EQ(run({"stallhand", "--seed-demo-once", dir_.c_str(), "--verbose"}), 0);
  EXPECT_EQ(out_.str(), "演示空间已升级\n");
  EXPECT_EQ(err_.str(), "");
  // Only the upgrade runs: the rental shops, not the two seeded shops.
  EXPECT_EQ(count("accounts"), 4u);
  EXPECT_EQ(count("rentals"), 3600u);
  // The seed document's sessions are not written by this mode.
  EXPECT_EQ(count("sessions"), 0u);

  // Again: the markers are found and it still succeeds.
  EXPECT_EQ(run({"stallhand", "--seed-demo-once", dir_.c_str()}), 0);
  EXPECT_EQ(out_.str(), "演示空间已升级\n");
  EXPECT_EQ(count("rentals"), 3600u);
}

TEST_F(SeedDemoOnce, RelativeDirectory) {
  create_database();
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.parent_path());
  const std::string relative = dir_.filename().string();
  const int status = run({"stallhand", "--seed-demo-once", relative.c_str()});
  // The working directory is restored before any check, so a failure does not leave it changed.
  fs::current_path(cwd);
  EXPECT_EQ(status, 0) << err_.str();
}

// An account already holding a rental shop's id makes the upgrade fail and write nothing, so only
// that account remains.
TEST_F(SeedDemoOnce, UpgradeErrorIsPrintedWithExitOne) {
  {
    auto conn = store::open_database(db_path().string()).value();
    ASSERT_TRUE(store::put_record(*conn, "accounts", "demo-rental-studio", "demo-rental-studio",
                                  {{"id", "demo-rental-studio"}, {"accountId", "demo-rental-studio"}})
                    .ok());
  }
  EXPECT_EQ(run({"stallhand", "--seed-demo-once", dir_.c_str()}), 1);
  EXPECT_EQ(err_.str(), std::string(demo::kAccountIdTaken) + "\n");
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(count("accounts"), 1u);
}
