#pragma once
// The embedded web interface: every file of public/, Brotli-compressed at build time, served to
// the web views under app://localhost/ from memory. No file on disk is read at run time.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/shell.hpp"

namespace assets {

struct Asset {
  std::string_view key;           // "/index.html", "/vendor/theme.css"
  std::string_view content_type;  // from the file's kind, fixed at build time
  const unsigned char* data;      // one Brotli stream
  std::size_t size;
  // For an HTML page: "'sha256-…'" sources of its inline scripts (the shell page has none).
  std::span<const std::string_view> inline_script_digests;
};

struct Table {
  std::span<const Asset> entries;  // sorted by key, byte order
  // "'sha256-…'" of every script asset's uncompressed bytes, in key order.
  std::span<const std::string_view> script_digests;
};

// The interface as embedded when the program was built.
const Table& embedded();

const Asset* find(const Table& table, std::string_view key);
// The uncompressed bytes of an asset.
base::Result<std::string> decompress(const Asset& asset);

using Response = platform::SchemeResponse;

// Answers the requests of the app origin. Every response, a 404 included, carries the
// content-security policy; a page's own inline-script digests are added to its copy. A text
// asset (page, script, style sheet) is decompressed once, on its first request, and its text kept
// for the requests after: every window loads the same modules, and the largest of them took tens
// of milliseconds of the main thread to decompress each time a window opened.
class Server {
 public:
  // policy_for: builds the policy from the table's script digests plus a page's own digests.
  Server(const Table& table, std::string (*policy_for)(std::span<const std::string_view> digests));

  // `path` is the URL's path as it arrived (percent escapes allowed); "" and "/" mean
  // "/index.html". Unknown paths answer 404.
  Response respond(std::string_view path) const;
  // The 404 answer, for requests that name no page of the interface at all.
  Response not_found() const;

  const std::string& base_policy() const { return base_policy_; }

 private:
  // The asset's bytes: kept ones, or decompressed now (and kept when it is text).
  base::Result<std::shared_ptr<const std::string>> bytes_of(const Asset& asset) const;

  const Table& table_;
  std::string (*policy_for_)(std::span<const std::string_view>);
  std::string base_policy_;
  mutable std::mutex kept_mutex_;
  mutable std::map<const Asset*, std::shared_ptr<const std::string>> kept_;
};

// The policy of the embedded pages for a list of digests (app::content_security_policy with the
// built-in settings).
std::string default_policy(std::span<const std::string_view> digests);

// The app scheme's handler for the shell: a table's pages under the host "localhost" (with the
// default policy); any other host of the scheme is nobody's page and answers 404.
platform::SchemeHandler scheme_handler(const Table& table = embedded());

}  // namespace assets
