/*
 * Runs the one-shot demo upgrade. The directory is taken from argv[2], and the database file
 * inside it must already exist. The database is then opened and upgraded. On success the done text
 * goes to `out` with exit status 0; on any failure the error text goes to `err` with status 1.
 */
#include "app/seed_demo_once.hpp"

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

#include "store/database.hpp"
#include "store/demo/demo.hpp"

namespace app {
namespace {

constexpr const char* kNoDirectory = "请指定本机数据目录";
constexpr const char* kNoDatabase = "数据库不存在";
constexpr const char* kDatabaseFile = "assistant.sqlite3";

// Flushes so the text appears before the process exits; the return is always exit status 1.
int failed(std::ostream& err, std::string_view text) {
  err << text << '\n';
  err.flush();
  return 1;
}

}  // namespace

bool is_seed_demo_once(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kSeedDemoOnceFlag;
}

int run_seed_demo_once(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A missing or null argv[2] means no directory, which fails with kNoDirectory.
  if (argc >= 3 && argv[2] != nullptr) return run_seed_demo_once(std::string_view(argv[2]), out, err);
  return run_seed_demo_once(std::nullopt, out, err);
}

int run_seed_demo_once(std::optional<std::string_view> dir, std::ostream& out, std::ostream& err) {
  if (!dir) return failed(err, kNoDirectory);
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(fs::path(*dir) / kDatabaseFile, ec);
  // If the absolute path cannot be formed, the joined relative path is used as it stands.
  if (ec) path = fs::path(*dir) / kDatabaseFile;
  // Anything at the path counts as present (a dangling link included): the open then reports
  // what is wrong with it, and nothing is ever created here.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return failed(err, kNoDatabase);

  auto conn = store::open_database(path.string());
  if (!conn.ok()) return failed(err, conn.error());
  if (auto s = demo::upgrade_demo_workspace(**conn); !s.ok()) return failed(err, s.error());
  out << demo::kUpgraded << '\n';
  out.flush();
  return 0;
}

}  // namespace app
