/*
 * Checks the configured base URL once, when a Backend is created, and then sends each Call as one
 * HTTP request through the shared client. Each reply is sorted into an Outcome. `backend_host`
 * accepts only a bare origin with no userinfo, path, query or fragment. That origin must be https,
 * or plain http on a loopback host. `create` stores the host it returns beside the config. `send`
 * never surfaces the request or its headers; the caller gets only the outcome, the status and the
 * parsed body.
 */
#include "maker/client/backend.hpp"

#include "base/url.hpp"
#include "net/http.hpp"

namespace maker {
namespace {

// Accepts "localhost", "[::1]", or four dot-separated runs of one to three digits that begin with
// "127.".
bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0 || digits > 3) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0 && digits <= 3;
}

}  // namespace

base::Result<std::string> backend_host(std::string_view base_url) {
  std::optional<base::Url> url = base::parse_url(base_url);
  // Any '?' or '#' in the text is refused, whatever the parser left in the query and fragment
  // fields.
  if (!url || !url->has_authority || url->host.empty() || !url->userinfo.empty() ||
      !url->path.empty() || !url->query.empty() || !url->fragment.empty() ||
      base_url.find_first_of("?#") != std::string_view::npos) {
    return base::fail(kInvalidBaseUrl);
  }
  if (url->scheme == "https") return url->host;
  // Plain text only where it never leaves the machine: the tests' fake backend.
  if (url->scheme == "http" && is_loopback_host(url->host)) return url->host;
  return base::fail(kInvalidBaseUrl);
}

base::Result<Backend> Backend::create(std::shared_ptr<net::Client> client, Config config) {
  // A missing client is answered with the same text as a bad URL.
  if (!client) return base::fail(kInvalidBaseUrl);
  BASE_ASSIGN_OR_RETURN(std::string host, backend_host(config.base_url));
  return Backend(std::move(client), std::move(config), std::move(host));
}

Answer Backend::send(const Call& call) const {
  net::Request request;
  request.method = call.method;
  // The URL is plain concatenation, which is sound because the base URL has no path or trailing
  // slash and paths begin with "/".
  request.url = config_.base_url + call.path;
  request.timeout_ms = call.timeout_ms;
  if (!call.bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + call.bearer);
  if (call.body) {
    base::Result<std::string> text = base::dump(*call.body);
    // A body that cannot be written is never sent; the caller sees the request as unanswered.
    if (!text.ok()) return Answer{};
    request.set_json(std::move(*text));
  }

  net::Response response = client_->perform(request);
  Answer answer;
  // A failed transfer keeps the defaults: no_answer with status 0.
  if (!response.ok()) return answer;
  answer.status = response.status;
  // 401 is tested before the 2xx range so that it becomes `unauthorized`, not `other_status`.
  if (response.status == 401) {
    answer.outcome = Outcome::unauthorized;
  } else if (response.status < 200 || response.status > 299) {
    answer.outcome = Outcome::other_status;
  } else {
    base::Result<base::json> body =
        call.unique_keys ? base::parse_unique_keys(response.body) : base::parse(response.body);
    if (body.ok()) {
      answer.outcome = Outcome::success;
      answer.body = std::move(*body);
    } else {
      // The body stays null, as it does for every outcome other than success.
      answer.outcome = Outcome::not_json;
    }
  }
  return answer;
}

}  // namespace maker
