/*
 * Serves the embedded interface from memory. find looks a path up in the sorted table, and
 * decompress inflates one Brotli stream. Server decodes a request path, finds the asset, takes its
 * bytes from the text cache or decompresses them, and attaches the content-security policy.
 * scheme_handler wraps one shared Server in the shell's handler.
 */
#include "app/assets.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <brotli/decode.h>

#include "app/config.hpp"

namespace assets {

const Asset* find(const Table& table, std::string_view key) {
  // The binary search needs entries sorted bytewise by key. lower_bound returns the first key not
  // less than the one sought, so the equality test below is what confirms a hit.
  auto it = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                             [](const Asset& a, std::string_view k) { return a.key < k; });
  if (it == table.entries.end() || it->key != key) return nullptr;
  return &*it;
}

base::Result<std::string> decompress(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return base::fail("界面资源解压失败");
  std::string out;
  const uint8_t* next_in = asset.data;
  size_t available_in = asset.size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each round drains up to 64 KiB of output. The loop stops on success or on error. It also stops
  // when the decoder asks for more input, which here means the stream was cut short, since all of
  // it was given at once.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t buffer[65536];
    uint8_t* next_out = buffer;
    size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A corrupt or truncated stream fails, and so does one with bytes left over after its end.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) {
    return base::fail("界面资源解压失败");
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a URL path; nothing for a broken escape.
std::optional<std::string> decode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // An escape needs two characters after the '%'. "%4" at the end of a path, or "%zz", makes the
    // whole path undecodable, which ends in a 404.
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = hex_value(path[i + 1]);
    int lo = hex_value(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace

Server::Server(const Table& table,
               std::string (*policy_for)(std::span<const std::string_view> digests))
    : table_(table), policy_for_(policy_for), base_policy_(policy_for(table.script_digests)) {}

base::Result<std::shared_ptr<const std::string>> Server::bytes_of(const Asset& asset) const {
  {
    std::lock_guard lock(kept_mutex_);
    // The lock is released while decompressing, so two first requests for the same asset may both
    // decompress. emplace keeps the copy that arrives first, and the other caller returns its own
    // copy.
    if (auto it = kept_.find(&asset); it != kept_.end()) return it->second;
  }
  BASE_ASSIGN_OR_RETURN(std::string bytes, decompress(asset));
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  // Pictures and workbooks are barely compressed and large: they are not kept.
  if (asset.content_type.starts_with("text/")) {
    std::lock_guard lock(kept_mutex_);
    kept_.emplace(&asset, shared);
  }
  return shared;
}

Response Server::respond(std::string_view path) const {
  Response response;
  std::optional<std::string> key = decode_path(path);
  // A path that fails to decode has no key and answers 404. An asset that is found but fails to
  // decompress answers 500.
  if (key && (key->empty() || *key == "/")) key = "/index.html";
  const Asset* asset = key ? find(table_, *key) : nullptr;
  base::Result<std::shared_ptr<const std::string>> body = asset ? bytes_of(*asset) : base::fail("");
  std::string policy = base_policy_;
  if (asset && body.ok()) {
    // A page with inline scripts gets its own policy: the table's digests followed by its own.
    if (!asset->inline_script_digests.empty()) {
      std::vector<std::string_view> digests(table_.script_digests.begin(),
                                            table_.script_digests.end());
      digests.insert(digests.end(), asset->inline_script_digests.begin(),
                     asset->inline_script_digests.end());
      policy = policy_for_(digests);
    }
    response.content_type = std::string(asset->content_type);
    response.body = **body;
  } else {
    response.status = asset ? 500 : 404;
    response.reason = asset ? "Internal Server Error" : "Not Found";
    response.content_type = "text/plain; charset=utf-8";
    response.body = response.reason;
  }
  response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  return response;
}

Response Server::not_found() const {
  Response response;
  response.status = 404;
  response.reason = "Not Found";
  response.content_type = "text/plain; charset=utf-8";
  response.body = response.reason;
  response.headers.emplace_back("Content-Security-Policy", base_policy_);
  return response;
}

std::string default_policy(std::span<const std::string_view> digests) {
  return app::content_security_policy(digests);
}

platform::SchemeHandler scheme_handler(const Table& table) {
  // Each copy of the handler shares the Server. The table is held by reference and must outlive
  // them.
  auto server = std::make_shared<Server>(table, default_policy);
  return [server](std::string_view host, std::string_view path) {
    if (host != platform::kAppHost) return server->not_found();
    return server->respond(path);
  };
}

}  // namespace assets
