#include "net/http.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <curl/curl.h>

#include "base/ascii.hpp"

namespace net {
namespace {

bool has_control(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string encode(std::string_view text, bool form) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (base::is_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (form && c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

struct Exchange {
  Response* response;
  std::size_t cap;
  bool head_only_unless_2xx = false;
  bool sent_once_only = false;  // a write: never goes out a second time
  int goes = 0;                 // times libcurl was about to send the request
  bool resend_refused = false;
  bool over_cap = false;
  long head_status = 0;       // status of the head being read
  bool stopped_at_head = false;
};

// The status code of a status line ("HTTP/1.1 500 Internal Server Error", "HTTP/2 500"), or 0.
long status_of(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line starts a new head (after a 100 Continue, say): keep only the last one.
    ex->response->headers.clear();
    ex->head_status = status_of(line);
    return size * count;
  }
  std::string_view t = trim_ows(line);
  if (t.empty()) {
    // The blank line ends a head. A 2xx head, and an interim 1xx one, read on.
    const long status = ex->head_status;
    if (ex->head_only_unless_2xx && status > 299) {
      ex->stopped_at_head = true;
      return 0;  // ends the transfer before any of the body is read
    }
    return size * count;
  }
  auto colon = t.find(':');
  if (colon != std::string_view::npos) {
    ex->response->headers.emplace_back(std::string(trim_ows(t.substr(0, colon))),
                                       std::string(trim_ows(t.substr(colon + 1))));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (ex->response->body.size() + n > ex->cap) {
    ex->over_cap = true;
    return 0;  // aborts the transfer
  }
  ex->response->body.append(data, n);
  return n;
}

// libcurl sends a request again, on a new connection, when a kept-alive one turns out to be
// dead before anything of the answer came; a server may still have read and acted on the first.
// It asks here each time it is about to send: a write goes out once, and a second time ends the
// exchange as the dead connection left it, with nothing back.
int before_send(void* user, char*, char*, int, int) {
  auto* ex = static_cast<Exchange*>(user);
  if (++ex->goes > 1 && ex->sent_once_only) {
    ex->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

}  // namespace

struct Client::Shared {
  CURLSH* share = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
  // Handles of finished exchanges, kept for the next: each one made afresh set up libcurl's
  // machinery for one transfer again (a wake-up socket pair among it), which cost a request
  // over a kept connection more than its own sending and receiving.
  std::mutex idle_mutex;
  std::vector<CURL*> idle;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[data].unlock();
  }
  // A handle with every option at its default, still attached to the share.
  CURL* take() {
    {
      std::lock_guard lock(idle_mutex);
      if (!idle.empty()) {
        CURL* h = idle.back();
        idle.pop_back();
        curl_easy_reset(h);
        return h;
      }
    }
    return curl_easy_init();
  }
  // Keeps a few for the threads that send at the same time; the rest go.
  void give_back(CURL* h) {
    {
      std::lock_guard lock(idle_mutex);
      if (idle.size() < kKeptHandles) {
        idle.push_back(h);
        return;
      }
    }
    curl_easy_cleanup(h);
  }
  static constexpr std::size_t kKeptHandles = 8;
  // The handles go before the share they are attached to.
  ~Shared() {
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share) curl_share_cleanup(share);
  }
};

std::string form_encode(std::string_view text) { return encode(text, true); }
std::string url_encode(std::string_view text) { return encode(text, false); }

void Request::set_form(const std::vector<std::pair<std::string, std::string>>& fields) {
  body.clear();
  for (const auto& [k, v] : fields) {
    if (!body.empty()) body += '&';
    body += form_encode(k) + '=' + form_encode(v);
  }
  headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
}

bool Request::is_read() const {
  if (!multipart.empty()) return false;
  for (std::string_view m : {"GET", "HEAD", "OPTIONS"})
    if (method == m) return true;
  return false;
}

bool Request::may_reuse_connection() const {
  if (is_read()) return true;
  // The versioned writes: a kept connection that turns out dead ends them with an error (they are
  // never sent twice), which the backup's next pass settles. Every other write goes on a new
  // connection, which never meets that.
  return multipart.empty() && (method == "PUT" || method == "DELETE") && !body.empty();
}

void Request::set_json(std::string text) {
  body = std::move(text);
  headers.emplace_back("Content-Type", "application/json");
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (base::iequals_ascii(k, name)) return v;
  return std::nullopt;
}

std::vector<std::string> Response::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers)
    if (base::iequals_ascii(k, name)) out.push_back(v);
  return out;
}

ClientSettings set_desktop_user_agent(ClientSettings settings) {
  settings.user_agent = kDesktopUserAgent;
  return settings;
}

base::Result<std::shared_ptr<Client>> Client::create(ClientSettings settings) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return base::fail("无法建立网络客户端");
  auto shared = std::make_unique<Shared>();
  shared->share = curl_share_init();
  if (!shared->share) return base::fail("无法建立网络客户端");
  curl_share_setopt(shared->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
  curl_share_setopt(shared->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
  curl_share_setopt(shared->share, CURLSHOPT_USERDATA, shared.get());
  for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
    if (curl_share_setopt(shared->share, CURLSHOPT_SHARE, data) != CURLSHE_OK)
      return base::fail("无法建立网络客户端");
  }
  return std::shared_ptr<Client>(new Client(std::move(settings), std::move(shared)));
}

Client::Client(ClientSettings settings, std::unique_ptr<Shared> shared)
    : settings_(std::move(settings)), shared_(std::move(shared)) {}

Client::~Client() = default;

Response Client::perform(const Request& request) const {
  Response response;
  for (const auto& [k, v] : request.headers) {
    if (has_control(k) || has_control(v) || k.find(':') != std::string::npos || k.empty()) {
      response.error = "请求头含有非法字符";
      return response;
    }
  }
  if (has_control(request.url) || has_control(request.method)) {
    response.error = "请求地址含有非法字符";
    return response;
  }

  const auto give_back = [this](CURL* h) { shared_->give_back(h); };
  std::unique_ptr<CURL, decltype(give_back)> easy(shared_->take(), give_back);
  if (!easy) {
    response.error = "无法建立网络请求";
    return response;
  }
  CURL* h = easy.get();
  Exchange ex{&response, request.max_body_bytes.value_or(settings_.max_body_bytes), request.head_only_unless_2xx,
              !request.is_read()};

  std::int64_t timeout = settings_.timeout_ms;
  if (request.timeout_ms && *request.timeout_ms > 0 && *request.timeout_ms < timeout) timeout = *request.timeout_ms;

  curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl retries only on a reused connection; a fresh one is never re-sent.
  if (!request.may_reuse_connection()) curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout));
  if (settings_.connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &before_send);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &ex);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(ex.cap));
  if (!settings_.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());

  curl_slist* header_list = nullptr;
  for (const auto& [k, v] : request.headers) {
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // Ask for no "Expect: 100-continue" round trip on larger bodies.
  header_list = curl_slist_append(header_list, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers_guard(header_list, &curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list);

  curl_mime* mime = nullptr;
  if (!request.multipart.empty()) {
    mime = curl_mime_init(h);
    for (const auto& part : request.multipart) {
      curl_mimepart* p = curl_mime_addpart(mime);
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime);
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH" ||
             !request.body.empty()) {
    // libcurl reads the body where it stands (the request outlives the exchange) and, when it is
    // small, sends it in the same write as the head: one packet and one wake-up of the server.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime_guard(mime, &curl_mime_free);
  if (request.method == "GET" && request.body.empty() && request.multipart.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "POST") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  // An interim 1xx head is not the answer: only a final status counts as a response head.
  response.head_received = status >= 200;
  if (ex.stopped_at_head) {
    // Stopped on purpose once the head was in: the exchange is complete as far as the caller asked.
    response.status = ex.head_status;
    response.head_received = true;
    response.body.clear();
    return response;
  }
  if (rc != CURLE_OK) {
    if (ex.over_cap || rc == CURLE_FILESIZE_EXCEEDED) {
      response.too_large = true;
      response.error = "响应内容过大";
    } else if (ex.resend_refused) {
      // What the first send met: the connection closed with no answer.
      response.error = std::string("网络请求失败：") + curl_easy_strerror(CURLE_GOT_NOTHING);
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      response.timed_out = true;
      response.error = "网络请求超时";
    } else {
      response.error = std::string("网络请求失败：") + curl_easy_strerror(rc);
    }
  }
  return response;
}

}  // namespace net
