// The page bridge of app windows (`main` and "chat-*"): one global, __STALLHAND__, installed at
// document start on pages of the embedded interface by the script webkit.bridge.js (what the page
// gets is described there). Both ways go through the IPC scheme, never through JavaScript values
// handed across (WebKit makes and drops a whole JavaScript engine in each process for the first
// such value after ten seconds' quiet, some 20 to 30 ms of CPU per message on an idle window):
// the page keeps one channel open, a fetch whose body the shell writes answers, events and close
// requests to as lines, and posts each message with the channel's token. The caller's label and
// page URL are read from the web view the request came from, never from the message, and only a
// request of the app origin is taken.
#include "shell/webkit.bridge.hpp"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "base/codec.hpp"
#include "base/json_written.hpp"
#include "shell/glib.refs.hpp"
#include "shell/gtk.shell.hpp"
#include "shell/webkit.scheme.hpp"

namespace shell {

// The page bridge's script, src/shell/webkit.bridge.js as it was when the program was built.
std::string_view bridge_script();

namespace {

// An answer from this size on does not go down the channel: it is gzipped on the answering thread
// and kept under a ticket, the line carries the ticket, and the page's bridge fetches the text,
// compressed, from the IPC scheme, read out in small pieces between the main loop's other work.
constexpr std::size_t kLargeAnswer = 256 * 1024;
// A ticket no page fetched (its page went away meanwhile) is dropped after this.
constexpr guint kTicketSeconds = 120;

// scheme://localhost, the origin of a page or resource of that scheme of the shell.
std::string origin_of(std::string_view scheme) { return std::string(scheme) + "://" + std::string(platform::kAppHost); }

// The user script of a window: the bridge's script (webkit.bridge.js, embedded at build time)
// inside a function of its own, called with the window's settings as one JSON object, so that
// only the bridge's two globals reach the page.
std::string bridge_user_script(const base::json& settings) {
  const base::Result<std::string> text = base::dump(settings);
  std::string source = "(() => {\n";
  source.append(bridge_script());
  source.append("\ninstallBridge(").append(text.ok() ? *text : "{}").append(");\n})();\n");
  return source;
}


// `text` in gzip's format at the fastest level (a workspace's JSON shrinks to a sixteenth, and
// its pieces cross to the web process sixteen times fewer); nothing if zlib fails.
std::optional<std::string> gzipped(std::string_view text) {
  ObjectRef<GZlibCompressor> compressor(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1));
  std::string out(text.size() / 8 + 4096, '\0');
  std::size_t read_total = 0, written_total = 0;
  for (;;) {
    gsize read = 0, written = 0;
    ErrorSlot error;
    GConverterResult result = g_converter_convert(
        G_CONVERTER(compressor.get()), text.data() + read_total, text.size() - read_total,
        out.data() + written_total, out.size() - written_total, G_CONVERTER_INPUT_AT_END, &read, &written,
        error.out());
    read_total += read;
    written_total += written;
    if (result == G_CONVERTER_FINISHED) break;
    if (result == G_CONVERTER_ERROR && !g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NO_SPACE)) {
      return std::nullopt;
    }
    if (out.size() - written_total < 4096 || result == G_CONVERTER_ERROR) out.resize(out.size() * 2);
  }
  out.resize(written_total);
  return out;
}

// A reply made ready on the thread that answered, so that the main thread only hands it over:
// the error text, or the answer's JSON text (a written answer's bytes; any other answer written
// here), a large one compressed.
struct Finished {
  std::optional<std::string> error;
  std::string text;
  bool gzip = false;
};

Finished finish(base::Result<base::json> result) {
  Finished out;
  // A large written answer is compressed straight from its bytes: no copy of it is made here.
  if (const std::vector<std::uint8_t>* written = result.ok() ? base::written_text(*result) : nullptr;
      written != nullptr && written->size() >= kLargeAnswer) {
    if (std::optional<std::string> packed =
            gzipped(std::string_view(reinterpret_cast<const char*>(written->data()), written->size()))) {
      out.text = std::move(*packed);
      out.gzip = true;
      return out;
    }
  }
  if (!result.ok()) {
    out.error = result.take_error().text;
  } else if (base::Result<std::string> text = base::dump(*result); text.ok()) {
    out.text = std::move(*text);
  } else {
    out.error = text.take_error().text;
  }
  if (out.text.size() >= kLargeAnswer) {
    if (std::optional<std::string> packed = gzipped(out.text)) {
      out.text = std::move(*packed);
      out.gzip = true;
    }
  }
  return out;
}

// ---- the page's channel -------------------------------------------------------------------
//
// One line per message, each a JSON array: ["h", token] first; then ["r", id, answer],
// ["x", id, error text], ["t", id, ticket] (a large answer, fetched from the IPC scheme),
// ["e", event, payload] and ["c"] (a close request). Every text put in a line is compact JSON,
// where a line break can only stand between tokens: one is turned into a space all the same.

// Most a page may leave unread before its channel is dropped (a page that stopped reading).
constexpr std::size_t kUnreadLimit = 64 * 1024 * 1024;

std::string json_string(std::string_view text) {
  base::Result<std::string> quoted = base::dump(base::json(std::string(text)));
  return quoted.ok() ? std::move(*quoted) : std::string("\"\"");
}

}  // namespace

// What the bridge holds for one window: its page's channel and whether the page vets close
// requests.
struct PageBridge::Page {
  // The shell's end of the socket whose other end WebKit reads as the body of the page's fetch of
  // ipc://localhost/channel: every answer, event and close request goes to the page down it, one
  // line each, in the order written.
  struct Channel {
    int fd = -1;
    // Which channel this is: answers go to the one asked on. Numbered from 1 and never given
    // twice (`last_channel_`), so that neither an earlier page of the window nor a closed window
    // of the same label has a channel an answer could take for its own.
    std::uint64_t serial = 0;
    std::string token;   // told to the page first; its requests carry it
    std::string unsent;  // what the socket has not taken yet
    guint watch = 0;     // the main-loop source that writes `unsent` once it can
  };
  Channel channel;
  bool close_hook = false;     // the page asked to vet close requests
  bool close_pending = false;  // a close request waits for the page's answer

  Page() = default;
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;
  ~Page() { drop_channel(); }

  void drop_channel() {
    if (channel.watch != 0) g_source_remove(channel.watch);
    if (channel.fd >= 0) close(channel.fd);
    channel = Channel{};
  }

  // Puts one line on the channel; false when none is open.
  bool put_line(std::string line) {
    if (channel.fd < 0) return false;
    if (line.find('\n') != std::string::npos) std::replace(line.begin(), line.end(), '\n', ' ');
    line.push_back('\n');
    if (channel.unsent.size() + line.size() > kUnreadLimit) {
      drop_channel();
      return false;
    }
    const bool waiting = !channel.unsent.empty();
    channel.unsent.append(line);
    return waiting || write_unsent();
  }

  // Hands the socket what it takes now; false when the channel is gone (the page went away).
  bool write_unsent() {
    std::size_t done = 0;
    while (done < channel.unsent.size()) {
      const ssize_t n = send(channel.fd, channel.unsent.data() + done, channel.unsent.size() - done,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      drop_channel();
      return false;
    }
    channel.unsent.erase(0, done);
    if (!channel.unsent.empty() && channel.watch == 0) {
      channel.watch = g_unix_fd_add(channel.fd, G_IO_OUT, on_channel_writable, this);
    }
    return true;
  }

  static gboolean on_channel_writable(gint, GIOCondition, gpointer data) {
    auto* page = static_cast<Page*>(data);
    if (!page->write_unsent()) return G_SOURCE_REMOVE;  // dropped, its source with it
    if (!page->channel.unsent.empty()) return G_SOURCE_CONTINUE;
    page->channel.watch = 0;
    return G_SOURCE_REMOVE;
  }

  // A new document starts without a close hook until its page asks again.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    assert_main_thread();
    auto* page = static_cast<Page*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
      page->close_hook = false;
      page->close_pending = false;
    }
  }
};

// One answer the page waits for. It goes down the channel the request came on, never a later one
// (of the window's next page, or of a window opened again under its label), whose page numbers
// its requests afresh; one never given becomes an error, so no promise hangs.
class PageBridge::Answer {
 public:
  Answer(PageBridge* bridge, std::string label, std::uint64_t serial, std::int64_t id)
      : bridge_(bridge), label_(std::move(label)), serial_(serial), id_(id) {}
  ~Answer() {
    if (sent_) return;
    post_to_main([bridge = bridge_, label = label_, serial = serial_, id = id_] {
      Finished unanswered;
      unanswered.error = "请求未得到答复";
      put(*bridge, label, serial, id, std::move(unanswered));
    });
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // On the main thread, with what the answering thread made ready.
  void send(Finished reply) {
    assert_main_thread();
    if (sent_) return;
    sent_ = true;
    put(*bridge_, label_, serial_, id_, std::move(reply));
  }
  void send(base::Result<base::json> result) { send(finish(std::move(result))); }

 private:
  // The line of answer `id` on the window's channel `serial`, if that channel is still the
  // window's.
  static void put(PageBridge& bridge, const std::string& label, std::uint64_t serial, std::int64_t id,
                  Finished reply) {
    auto it = bridge.pages_.find(label);
    if (it == bridge.pages_.end() || it->second->channel.serial != serial) return;
    Page& page = *it->second;
    const std::string head = std::to_string(id) + ",";
    if (reply.error) {
      page.put_line("[\"x\"," + head + json_string(*reply.error) + "]");
    } else if (reply.gzip) {
      page.put_line("[\"t\"," + head + json_string(bridge.keep_answer(label, std::move(reply.text))) + "]");
    } else {
      std::string line;
      line.reserve(reply.text.size() + head.size() + 8);
      line.append("[\"r\",").append(head).append(reply.text).append("]");
      page.put_line(std::move(line));
    }
  }

  PageBridge* bridge_;
  std::string label_;
  std::uint64_t serial_;
  std::int64_t id_;
  bool sent_ = false;
};

namespace {

void refuse(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// A response of the IPC scheme, to app pages only and never kept.
platform::SchemeResponse ipc_response(int status, std::string reason, std::string content_type, std::string body) {
  platform::SchemeResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  response.headers = {{"Access-Control-Allow-Origin", origin_of(platform::kAppScheme)}, {"Cache-Control", "no-store"}};
  return response;
}

platform::SchemeResponse plain(int status, std::string reason, std::string body) {
  return ipc_response(status, std::move(reason), "text/plain; charset=utf-8", std::move(body));
}

enum class BodyRead { kWhole, kTooLarge, kFailed };

// The body of a request into `text`, up to kPostLimit: past it the request is refused without
// reading the rest, judged by its Content-Length where WebKit gives one.
BodyRead read_body(WebKitURISchemeRequest* request, std::string& text) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers != nullptr && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > kPostLimit) {
    return BodyRead::kTooLarge;
  }
  // A new stream each call, ours to release: kept, it would keep the whole body with it.
  ObjectRef<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return BodyRead::kWhole;
  char chunk[16 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(body.get(), chunk, sizeof chunk, nullptr, nullptr);
    if (n < 0) return BodyRead::kFailed;
    if (n == 0) return BodyRead::kWhole;
    if (text.size() + static_cast<std::size_t>(n) > kPostLimit) return BodyRead::kTooLarge;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// Whether the web view shows a page of the embedded interface.
bool shows_app_page(WebKitWebView* view) {
  const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return uri != nullptr && platform::is_app_origin(uri);
}

}  // namespace

PageBridge::PageBridge(ViewLookup view_of, std::chrono::milliseconds fetch_limit)
    : view_of_(std::move(view_of)), fetch_limit_(fetch_limit) {}

PageBridge::~PageBridge() {
  for (auto& [ticket, kept] : kept_) g_source_remove(kept.expiry);
}

void PageBridge::serve(WebKitWebContext* context) { register_scheme(context, platform::kIpcScheme, on_ipc_request, this); }

void PageBridge::set_invoke_handler(platform::InvokeHandler handler) { invoke_ = std::move(handler); }

void PageBridge::install(const std::string& label, WebKitWebView* view, WebKitUserContentManager* content) {
  assert_main_thread();
  const std::string source = bridge_user_script({{"label", label},
                                                  {"ipcOrigin", origin_of(platform::kIpcScheme)},
                                                  {"fetchLimitMs", fetch_limit_.count()},
                                                  {"postLimit", kPostLimit},
                                                  {"postTooLarge", kPostTooLarge}});
  const char* allow[] = {"app://localhost/*", nullptr};
  Ref<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  auto& page = pages_[label];
  page = std::make_unique<Page>();
  g_signal_connect(view, "load-changed", G_CALLBACK(Page::on_load_changed), page.get());
}

void PageBridge::remove(const std::string& label, WebKitWebView* view) {
  assert_main_thread();
  auto it = pages_.find(label);
  if (it == pages_.end()) return;
  g_signal_handlers_disconnect_by_data(view, it->second.get());
  pages_.erase(it);  // its channel with it
  // Answers its page never fetched go with the window.
  for (auto kept = kept_.begin(); kept != kept_.end();) {
    if (kept->second.label == label) {
      g_source_remove(kept->second.expiry);
      kept = kept_.erase(kept);
    } else {
      ++kept;
    }
  }
}

bool PageBridge::ask_to_close(const std::string& label) {
  assert_main_thread();
  auto it = pages_.find(label);
  if (it == pages_.end()) return false;
  Page& page = *it->second;
  if (!page.close_hook) return false;
  // A page still inside its hook from the last request (one that hangs) cannot keep its window:
  // a second request closes it.
  if (page.close_pending) return false;
  if (!shows_app_page(view_of_(label))) return false;
  // A page whose channel is gone cannot be asked: the close goes ahead.
  if (!page.put_line("[\"c\"]")) return false;
  page.close_pending = true;
  return true;
}

void PageBridge::emit(const std::string& event, const std::string& payload_json, const std::string* only) {
  assert_main_thread();
  std::string line;
  for (const auto& [label, page] : pages_) {
    if (only != nullptr && label != *only) continue;
    if (page->channel.fd < 0) continue;  // its page has not opened one
    // Marketplace and sign-in pages never hear the core's events.
    if (!shows_app_page(view_of_(label))) continue;
    if (line.empty()) {
      line.reserve(payload_json.size() + event.size() + 16);
      line.append("[\"e\",").append(json_string(event)).append(",").append(payload_json).append("]");
    }
    page->put_line(line);
  }
}

// The request's web view holds the bridge and shows a page of the app scheme, and the request
// comes from that origin (a frame of another origin inside it, or any other page, is refused).
PageBridge::Page* PageBridge::asking_page(WebKitURISchemeRequest* request, const std::string*& label) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Page* found = nullptr;
  for (const auto& [name, page] : pages_) {
    if (view_of_(name) == view) {
      found = page.get();
      label = &name;
    }
  }
  if (found == nullptr || !shows_app_page(view)) return nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin == nullptr || origin != origin_of(platform::kAppScheme)) return nullptr;
  return found;
}

// GET ipc://localhost/channel: a new channel for the asking page, in place of the window's last.
void PageBridge::open_channel(WebKitURISchemeRequest* request, Page& page) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return refuse(request);
  shutdown(pair[0], SHUT_RD);
  page.drop_channel();
  page.channel.fd = pair[0];
  page.channel.serial = ++last_channel_;
  page.channel.token = base::hex(base::random_bytes(16));
  page.put_line("[\"h\"," + json_string(page.channel.token) + "]");
  ObjectRef<GInputStream> stream(g_unix_input_stream_new(pair[1], TRUE));
  platform::SchemeResponse head = plain(200, "OK", "");
  finish_scheme_request(request, std::move(head), stream.get(), -1);
}

// POST ipc://localhost/call: one message of the page, its channel's token with it. The response
// says only whether it was taken; an invocation's answer comes down the channel.
platform::SchemeResponse PageBridge::take_message(const std::string& label, Page& page, WebKitWebView* view,
                                                  const std::string& text) {
  const platform::SchemeResponse taken = plain(200, "OK", "");
  const platform::SchemeResponse malformed = plain(400, "Bad Request", "消息格式无效");
  base::Result<base::json> message = base::parse(text);
  if (!message.ok() || !message->is_object()) return malformed;
  const base::json* token = base::member(*message, "token");
  if (page.channel.fd < 0 || token == nullptr || !token->is_string() || *token != page.channel.token) {
    return plain(409, "Conflict", "请求未得到答复");
  }
  const base::json* kind = base::member(*message, "kind");
  if (kind == nullptr || !kind->is_string()) return malformed;

  if (*kind == "invoke") {
    const std::optional<std::int64_t> id = base::int_member(*message, "id");
    const base::json* command = base::member(*message, "command");
    const base::json* args = base::member(*message, "args");
    if (!id || *id <= 0 || command == nullptr || !command->is_string() || args == nullptr) return malformed;
    auto answer = std::make_shared<Answer>(this, label, page.channel.serial, *id);
    const char* uri = webkit_web_view_get_uri(view);
    platform::Invocation invocation{label, uri ? uri : "", command->get<std::string>(), *args};
    // Written and copied on the answering thread; posted in the order it answers, so a reply
    // and the events that thread emits after it reach the page in that order.
    platform::Reply reply_fn = [answer](base::Result<base::json> result) {
      post_to_main([answer, finished = std::make_shared<Finished>(finish(std::move(result)))] {
        answer->send(std::move(*finished));
      });
    };
    if (!invoke_ || !invoke_(std::move(invocation), std::move(reply_fn))) {
      answer->send(base::fail("未知命令：" + command->get<std::string>()));
    }
    return taken;
  }

  if (*kind == "close-hook") {
    page.close_hook = true;
    return taken;
  }

  if (*kind == "close-answer") {
    // Honoured only while a close request of this window waits: a page cannot close its window
    // on its own.
    const bool proceed = message->value("proceed", false);
    const bool pending = page.close_pending;
    page.close_pending = false;
    if (pending && proceed) {
      post_to_main([this, label] {
        WebKitWebView* closing = view_of_(label);
        GtkWidget* window = closing != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(closing)) : nullptr;
        if (window != nullptr && gtk_widget_is_toplevel(window)) gtk_widget_destroy(window);
      });
    }
    return taken;
  }

  return malformed;
}

std::string PageBridge::keep_answer(const std::string& label, std::string text) {
  assert_main_thread();
  std::string ticket = base::hex(base::random_bytes(16));
  if (!pages_.contains(label)) return ticket;  // its window is gone: nobody will fetch it
  struct Expiry {
    PageBridge* bridge;
    std::string ticket;
  };
  guint source = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kTicketSeconds,
      [](gpointer data) -> gboolean {
        auto* expiry = static_cast<Expiry*>(data);
        expiry->bridge->kept_.erase(expiry->ticket);
        return G_SOURCE_REMOVE;
      },
      new Expiry{this, ticket}, [](gpointer data) { delete static_cast<Expiry*>(data); });
  kept_[ticket] = KeptAnswer{label, std::move(text), source};
  return ticket;
}

// GET ipc://localhost/TICKET: the answer kept under the ticket, to the web view of the window it
// answers, once.
void PageBridge::hand_kept_answer(WebKitURISchemeRequest* request, std::string_view ticket) {
  auto it = kept_.find(std::string(ticket));
  if (it == kept_.end()) return refuse(request);
  WebKitWebView* view = view_of_(it->second.label);
  if (view == nullptr || webkit_uri_scheme_request_get_web_view(request) != view) return refuse(request);
  platform::SchemeResponse response = ipc_response(200, "OK", "application/gzip", std::move(it->second.text));
  g_source_remove(it->second.expiry);
  kept_.erase(it);
  finish_scheme_request(request, std::move(response));
}

// ipc://localhost/channel (GET) and ipc://localhost/call (POST), for the app page of the window
// asking; ipc://localhost/TICKET: a kept answer. Anything else is refused.
void PageBridge::on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  assert_main_thread();
  auto* bridge = static_cast<PageBridge*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view route = path != nullptr ? path : "";
  if (route == "/channel" || route == "/call") {
    const std::string* label = nullptr;
    Page* page = bridge->asking_page(request, label);
    if (page == nullptr) return refuse(request);
    if (route == "/channel") {
      if (method == nullptr || std::string_view(method) != "GET") return refuse(request);
      return bridge->open_channel(request, *page);
    }
    if (method == nullptr || std::string_view(method) != "POST") return refuse(request);
    std::string body;
    switch (read_body(request, body)) {
      case BodyRead::kWhole:
        return finish_scheme_request(
            request, bridge->take_message(*label, *page, webkit_uri_scheme_request_get_web_view(request), body));
      case BodyRead::kTooLarge:
        return finish_scheme_request(request, plain(413, "Payload Too Large", kPostTooLarge));
      case BodyRead::kFailed:
        return finish_scheme_request(request, plain(400, "Bad Request", "消息格式无效"));
    }
  }
  if (!route.starts_with('/')) return refuse(request);
  bridge->hand_kept_answer(request, route.substr(1));
}

}  // namespace shell
