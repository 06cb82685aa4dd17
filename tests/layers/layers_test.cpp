// The rank rule of HACKING.md: every `#include "folder/..."` of src/ names a folder of the same
// rank or lower (or one the folder's row allows by name). The table is read from HACKING.md itself,
// so the document and the check cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// One row of the rank table: its number, and in `only` the folders its includes column lists by
// name; a non-empty `only` replaces the rank comparison for that folder in violations.
struct Rank {
  int rank = 0;
  std::set<std::string> only;  // when not empty: the folders it may include besides its own
};

// Strips spaces and tabs at both ends only; an all-blank string has no first non-blank character
// and yields an empty string.
std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  const auto last = s.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The rows "| rank | folder/ | includes | holds |" of the rank table.
std::map<std::string, Rank> read_ranks(const fs::path& hacking) {
  std::map<std::string, Rank> ranks;
  std::ifstream in(hacking);
  std::string line;
  while (std::getline(in, line)) {
    // Only lines beginning "| " can be table rows; dropping the leading bar makes the first cell
    // split on '|' the rank.
    if (!line.starts_with("| ")) continue;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(trim(cell));
    // The header row ("rank") and the "|---|" separator fail the leading-digit test and are
    // skipped, as are prose tables with fewer than three cells.
    if (cells.size() < 3 || cells[0].empty() || !std::isdigit(static_cast<unsigned char>(cells[0][0]))) continue;
    if (!cells[1].ends_with("/")) continue;
    Rank r;
    std::from_chars(cells[0].data(), cells[0].data() + cells[0].size(), r.rank);
    // An includes cell starting with "rank " keeps the plain rank rule; any other text is a comma
    // list, so "base/, platform/" becomes {"base", "platform"}, as the first test expects for
    // shell.
    if (!cells[2].starts_with("rank ")) {
      std::stringstream list(cells[2]);
      for (std::string folder; std::getline(list, folder, ',');) {
        folder = trim(folder);
        if (folder.ends_with("/")) folder.pop_back();
        r.only.insert(folder);
      }
    }
    // A repeated folder row overwrites the earlier one.
    ranks[cells[1].substr(0, cells[1].size() - 1)] = r;
  }
  return ranks;
}

// Every include of `src` that breaks the rule, as "file:line: what".
std::vector<std::string> violations(const fs::path& src, const std::map<std::string, Rank>& ranks) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".hpp") continue;
    const fs::path relative = fs::relative(entry.path(), src);
    // The first path component is the folder: "store/sync/a.cpp" gives "store".
    const std::string folder = relative.begin()->string();
    if (relative.begin()->string() == relative.string()) continue;  // src/main.cpp: the composition root
    const std::string where = relative.string();
    auto own = ranks.find(folder);
    // A file in an unranked folder is reported once and its includes are not read.
    if (own == ranks.end()) {
      out.push_back(where + ": folder " + folder + "/ has no rank in HACKING.md");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      const std::string text = trim(line);
      // Only quoted includes are checked, so angle-bracket library headers never count; substr(10)
      // skips the ten characters of `#include "`.
      if (!text.starts_with("#include \"")) continue;
      const std::string target = text.substr(10, text.find('"', 10) - 10);
      const auto slash = target.find('/');
      if (slash == std::string::npos) {
        out.push_back(where + ":" + std::to_string(number) + ": include without a folder: " + target);
        continue;
      }
      const std::string to = target.substr(0, slash);
      // Includes within the file's own folder are always allowed, whatever its row says.
      if (to == folder) continue;
      auto other = ranks.find(to);
      const std::string at = where + ":" + std::to_string(number) + ": " + folder + "/ includes " + target;
      if (other == ranks.end()) {
        out.push_back(at + " (a folder with no rank)");
      } else if (!own->second.only.empty()) {
        if (!own->second.only.count(to)) out.push_back(at + " (not one of the folders it may include)");
      } else if (other->second.rank > own->second.rank) {
        out.push_back(at + " (rank " + std::to_string(other->second.rank) + " above rank " +
                      std::to_string(own->second.rank) + ")");
      }
    }
  }
  return out;
}

const fs::path kSource = STALLHAND_SOURCE_DIR;

TEST(Layers, TheRankTableNamesEveryFolder) {
  const auto ranks = read_ranks(kSource / "HACKING.md");
  for (const char* folder : {"base", "net", "platform", "shell", "core", "store", "market", "maker", "shop", "app"}) {
    EXPECT_TRUE(ranks.count(folder)) << folder;
  }
  EXPECT_EQ(ranks.at("base").rank, 0);
  EXPECT_EQ(ranks.at("app").rank, 6);
  EXPECT_EQ(ranks.at("shell").only, (std::set<std::string>{"base", "platform"}));
}

TEST(Layers, NoIncludeOfSrcPointsUp) {
  for (const auto& v : violations(kSource / "src", read_ranks(kSource / "HACKING.md"))) ADD_FAILURE() << v;
}

// The planted files need not exist as targets; only their include lines are scanned, against the
// real table.
TEST(Layers, APlantedUpwardIncludeIsFound) {
  const auto ranks = read_ranks(kSource / "HACKING.md");
  support::TempDir temp("layers");
  fs::create_directories(temp / "src" / "store");
  fs::create_directories(temp / "src" / "shell");
  fs::create_directories(temp / "src" / "app");
  std::ofstream(temp / "src" / "store" / "ok.hpp") << "#include \"base/json.hpp\"\n#include \"core/state.hpp\"\n";
  std::ofstream(temp / "src" / "app" / "ok.cpp") << "#include \"store/ok.hpp\"\n";
  std::ofstream(temp / "src" / "store" / "planted.cpp")
      << "// A store file that reaches up into the router.\n#include \"app/request.hpp\"\n";
  // Same rank, but the shell may include only base/ and platform/.
  std::ofstream(temp / "src" / "shell" / "planted.cpp") << "#include \"net/http.hpp\"\n";
  // Directory iteration order is unspecified, so the findings are sorted before the exact
  // comparison.
  auto found = violations(temp / "src", ranks);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "shell/planted.cpp:1: shell/ includes net/http.hpp (not one of the folders it may include)",
                       "store/planted.cpp:2: store/ includes app/request.hpp (rank 6 above rank 3)",
                   }));
}

}  // namespace
