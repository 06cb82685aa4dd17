#pragma once
// What the window benchmarks share: a file's text, the CPU a process tree used (both from /proc
// or disk), and the refusal their bare windows' scheme gives what it does not serve.
#include <dirent.h>
#include <gio/gio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- CPU of a process tree -------------------------------------------------------------------

// utime + stime of one process in clock ticks, and its parent; false when it is gone.
inline bool proc_times(const std::string& pid, long long& ticks, long& parent) {
  auto stat = read_file("/proc/" + pid + "/stat");
  if (!stat) return false;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return false;
  std::vector<std::string> fields;
  std::size_t at = close + 2;
  while (at < stat->size()) {
    std::size_t end = stat->find(' ', at);
    if (end == std::string::npos) end = stat->size();
    fields.push_back(stat->substr(at, end - at));
    at = end + 1;
  }
  // After the name: state(0) ppid(1) ... utime(11) stime(12).
  if (fields.size() < 13) return false;
  parent = std::atol(fields[1].c_str());
  ticks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
  return true;
}

// CPU milliseconds used so far by `root` and every live process below it; with `detail`, each
// process's own share on standard error.
inline double tree_cpu_ms(long root, bool detail = false) {
  std::map<long, std::pair<long, long long>> procs;  // pid -> (parent, ticks)
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      long long ticks = 0;
      long parent = 0;
      if (proc_times(entry->d_name, ticks, parent)) procs[std::atol(entry->d_name)] = {parent, ticks};
    }
    closedir(dir);
  }
  long long total = 0;
  for (const auto& [pid, info] : procs) {
    for (long p = pid; p > 1;) {
      if (p == root) {
        total += info.second;
        if (detail) {
          auto comm = read_file("/proc/" + std::to_string(pid) + "/comm");
          std::fprintf(stderr, "  %ld %s: %lld ticks\n", pid, comm ? comm->c_str() : "?", info.second);
        }
        break;
      }
      auto up = procs.find(p);
      if (up == procs.end()) break;
      p = up->second.first;
    }
  }
  return total * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline void finish_with_error(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace bench
