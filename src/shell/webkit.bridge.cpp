// The page bridge of app windows (`main` and "chat-*"): one global, __STALLHAND__, installed at
// document start on pages of the embedded interface by the script webkit.bridge.js (what the page
// gets is described there). Both ways go through the IPC scheme, never through JavaScript values
// handed across (WebKit makes and drops a whole JavaScript engine in each process for the first
// such value after ten seconds' quiet, some 20 to 30 ms of CPU per message on an idle window):
// the page keeps one channel open, a fetch whose body the shell writes answers, events and close
// requests to as lines, and posts each message with the channel's token. The caller's label and
// page URL are read from the web view the request came from, never from the message, and only a
// request of the app origin is taken.
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/codec.hpp"
#include "base/json_written.hpp"
#include "shell/gtk.internal.hpp"

namespace shell {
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

void drop_channel(WindowRecord& record) {
  WindowRecord::Channel& channel = record.channel;
  if (channel.watch != 0) g_source_remove(channel.watch);
  if (channel.fd >= 0) close(channel.fd);
  channel = WindowRecord::Channel{};
}

bool write_unsent(WindowRecord& record);

gboolean on_channel_writable(gint, GIOCondition, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (!write_unsent(*record)) return G_SOURCE_REMOVE;  // dropped, its source with it
  if (!record->channel.unsent.empty()) return G_SOURCE_CONTINUE;
  record->channel.watch = 0;
  return G_SOURCE_REMOVE;
}

// Hands the socket what it takes now; false when the channel is gone (the page went away).
bool write_unsent(WindowRecord& record) {
  WindowRecord::Channel& channel = record.channel;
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
    drop_channel(record);
    return false;
  }
  channel.unsent.erase(0, done);
  if (!channel.unsent.empty() && channel.watch == 0) {
    channel.watch = g_unix_fd_add(channel.fd, G_IO_OUT, on_channel_writable, &record);
  }
  return true;
}

// Puts one line on the window's channel; false when it has none open.
bool put_line(WindowRecord& record, std::string line) {
  WindowRecord::Channel& channel = record.channel;
  if (channel.fd < 0) return false;
  if (line.find('\n') != std::string::npos) std::replace(line.begin(), line.end(), '\n', ' ');
  line.push_back('\n');
  if (channel.unsent.size() + line.size() > kUnreadLimit) {
    drop_channel(record);
    return false;
  }
  const bool waiting = !channel.unsent.empty();
  channel.unsent.append(line);
  return waiting || write_unsent(record);
}

std::string json_string(std::string_view text) {
  base::Result<std::string> quoted = base::dump(base::json(std::string(text)));
  return quoted.ok() ? std::move(*quoted) : std::string("\"\"");
}

// The line of answer `id` on the window's channel `serial`, if that channel is still the window's.
void put_answer(GtkShell::Impl* impl, const std::string& label, std::uint64_t serial, std::int64_t id,
                Finished reply) {
  WindowRecord* record = impl->find(label);
  if (record == nullptr || record->channel.serial != serial) return;
  const std::string head = std::to_string(id) + ",";
  if (reply.error) {
    put_line(*record, "[\"x\"," + head + json_string(*reply.error) + "]");
  } else if (reply.gzip) {
    put_line(*record, "[\"t\"," + head + json_string(impl->keep_answer_body(label, std::move(reply.text))) + "]");
  } else {
    std::string line;
    line.reserve(reply.text.size() + head.size() + 8);
    line.append("[\"r\",").append(head).append(reply.text).append("]");
    put_line(*record, std::move(line));
  }
}

// One answer the page waits for. It goes down the channel the request came on, never a later one
// (of the window's next page, or of a window opened again under its label), whose page numbers
// its requests afresh; one never given becomes an error, so no promise hangs.
class Answer {
 public:
  Answer(GtkShell::Impl* impl, std::string label, std::uint64_t serial, std::int64_t id)
      : impl_(impl), label_(std::move(label)), serial_(serial), id_(id) {}
  ~Answer() {
    if (sent_) return;
    GtkShell::Impl::post([impl = impl_, label = label_, serial = serial_, id = id_] {
      Finished unanswered;
      unanswered.error = "请求未得到答复";
      put_answer(impl, label, serial, id, std::move(unanswered));
    });
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // On the main thread, with what the answering thread made ready.
  void send(Finished reply) {
    assert_main_thread();
    if (sent_) return;
    sent_ = true;
    put_answer(impl_, label_, serial_, id_, std::move(reply));
  }
  void send(base::Result<base::json> result) { send(finish(std::move(result))); }

 private:
  GtkShell::Impl* impl_;
  std::string label_;
  std::uint64_t serial_;
  std::int64_t id_;
  bool sent_ = false;
};

// A floating dictionary of text arguments for a JavaScript function, sunk into an owner.
VariantRef text_arguments(std::initializer_list<std::pair<const char*, const std::string*>> args) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (const auto& [name, value] : args) g_variant_dict_insert(&dict, name, "s", value->c_str());
  return VariantRef(g_variant_ref_sink(g_variant_dict_end(&dict)));
}

void refuse(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The window whose app page made this request of the IPC scheme: the request's web view holds the
// bridge and shows a page of the app scheme, and the request comes from that origin (a frame of
// another origin inside it, or any other page, is refused).
WindowRecord* asking_window(GtkShell::Impl* impl, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRecord* record = nullptr;
  for (const auto& [label, r] : impl->windows) {
    if (r->view == view) record = r.get();
  }
  if (record == nullptr || !record->bridge) return nullptr;
  const char* uri = webkit_web_view_get_uri(record->view);
  if (uri == nullptr || !platform::is_app_origin(uri)) return nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (origin == nullptr || origin != origin_of(platform::kAppScheme)) return nullptr;
  return record;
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

// GET ipc://localhost/channel: a new channel for the asking page, in place of the window's last.
void open_channel(GtkShell::Impl* impl, WebKitURISchemeRequest* request, WindowRecord& record) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return refuse(request);
  shutdown(pair[0], SHUT_RD);
  drop_channel(record);
  record.channel.fd = pair[0];
  record.channel.serial = ++impl->last_channel;
  record.channel.token = base::hex(base::random_bytes(16));
  put_line(record, "[\"h\"," + json_string(record.channel.token) + "]");
  ObjectRef<GInputStream> stream(g_unix_input_stream_new(pair[1], TRUE));
  platform::SchemeResponse head = plain(200, "OK", "");
  finish_scheme_request(request, std::move(head), stream.get(), -1);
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

// POST ipc://localhost/call: one message of the page, its channel's token with it. The response
// says only whether it was taken; an invocation's answer comes down the channel.
platform::SchemeResponse take_message(GtkShell::Impl* impl, WindowRecord& record, const std::string& text) {
  const platform::SchemeResponse taken = plain(200, "OK", "");
  const platform::SchemeResponse malformed = plain(400, "Bad Request", "消息格式无效");
  base::Result<base::json> message = base::parse(text);
  if (!message.ok() || !message->is_object()) return malformed;
  const base::json* token = base::member(*message, "token");
  if (record.channel.fd < 0 || token == nullptr || !token->is_string() || *token != record.channel.token) {
    return plain(409, "Conflict", "请求未得到答复");
  }
  const base::json* kind = base::member(*message, "kind");
  if (kind == nullptr || !kind->is_string()) return malformed;

  if (*kind == "invoke") {
    const std::optional<std::int64_t> id = base::int_member(*message, "id");
    const base::json* command = base::member(*message, "command");
    const base::json* args = base::member(*message, "args");
    if (!id || *id <= 0 || command == nullptr || !command->is_string() || args == nullptr) return malformed;
    auto answer = std::make_shared<Answer>(impl, record.label, record.channel.serial, *id);
    const char* uri = webkit_web_view_get_uri(record.view);
    platform::Invocation invocation{record.label, uri ? uri : "", command->get<std::string>(), *args};
    // Written and copied on the answering thread; posted in the order it answers, so a reply
    // and the events that thread emits after it reach the page in that order.
    platform::Reply reply_fn = [answer](base::Result<base::json> result) {
      GtkShell::Impl::post([answer, finished = std::make_shared<Finished>(finish(std::move(result)))] {
        answer->send(std::move(*finished));
      });
    };
    if (!impl->invoke || !impl->invoke(std::move(invocation), std::move(reply_fn))) {
      answer->send(base::fail("未知命令：" + command->get<std::string>()));
    }
    return taken;
  }

  if (*kind == "close-hook") {
    record.close_hook = true;
    return taken;
  }

  if (*kind == "close-answer") {
    // Honoured only while a close request of this window waits: a page cannot close its window
    // on its own.
    const bool proceed = message->value("proceed", false);
    const bool pending = record.close_pending;
    record.close_pending = false;
    if (pending && proceed) {
      std::string label = record.label;
      GtkShell::Impl::post([impl, label] {
        if (WindowRecord* r = impl->find(label)) gtk_widget_destroy(r->window);
      });
    }
    return taken;
  }

  return malformed;
}

// A new document starts without a close hook until its page asks again.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    record->close_hook = false;
    record->close_pending = false;
  }
}

}  // namespace

bool GtkShell::Impl::ask_page_to_close(WindowRecord& record) {
  assert_main_thread();
  if (!record.bridge || !record.close_hook) return false;
  // A page still inside its hook from the last request (one that hangs) cannot keep its window:
  // a second request closes it.
  if (record.close_pending) return false;
  const char* uri = webkit_web_view_get_uri(record.view);
  if (uri == nullptr || !platform::is_app_origin(uri)) return false;
  // A page whose channel is gone cannot be asked: the close goes ahead.
  if (!put_line(record, "[\"c\"]")) return false;
  record.close_pending = true;
  return true;
}

void GtkShell::Impl::emit(const std::string& event, const std::string& payload_json, const std::string* only) {
  assert_main_thread();
  std::string line;
  for (const auto& [label, record] : windows) {
    if (only != nullptr && label != *only) continue;
    if (record->channel.fd < 0) continue;  // only a bridge window's page opens one
    const char* uri = webkit_web_view_get_uri(record->view);
    // Marketplace and sign-in pages never hear the core's events.
    if (uri == nullptr || !platform::is_app_origin(uri)) continue;
    if (line.empty()) {
      line.reserve(payload_json.size() + event.size() + 16);
      line.append("[\"e\",").append(json_string(event)).append(",").append(payload_json).append("]");
    }
    put_line(*record, line);
  }
}

namespace {

// ipc://localhost/channel (GET) and ipc://localhost/call (POST), for the app page of the window
// asking; ipc://localhost/TICKET: the answer kept under the ticket, to the web view of the window
// it answers, once. Anything else is refused.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  assert_main_thread();
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view route = path != nullptr ? path : "";
  if (route == "/channel" || route == "/call") {
    WindowRecord* record = asking_window(impl, request);
    if (record == nullptr) return refuse(request);
    if (route == "/channel") {
      if (method == nullptr || std::string_view(method) != "GET") return refuse(request);
      return open_channel(impl, request, *record);
    }
    if (method == nullptr || std::string_view(method) != "POST") return refuse(request);
    std::string body;
    switch (read_body(request, body)) {
      case BodyRead::kWhole:
        return finish_scheme_request(request, take_message(impl, *record, body));
      case BodyRead::kTooLarge:
        return finish_scheme_request(request, plain(413, "Payload Too Large", kPostTooLarge));
      case BodyRead::kFailed:
        return finish_scheme_request(request, plain(400, "Bad Request", "消息格式无效"));
    }
  }
  auto it = route.starts_with('/') ? impl->answer_bodies.find(std::string(route.substr(1))) : impl->answer_bodies.end();
  if (it == impl->answer_bodies.end()) return refuse(request);
  WindowRecord* record = impl->find(it->second.label);
  if (record == nullptr || webkit_uri_scheme_request_get_web_view(request) != record->view) return refuse(request);
  platform::SchemeResponse response = ipc_response(200, "OK", "application/gzip", std::move(it->second.text));
  g_source_remove(it->second.expiry);
  impl->answer_bodies.erase(it);
  finish_scheme_request(request, std::move(response));
}

struct Expiry {
  GtkShell::Impl* impl;
  std::string ticket;
};

}  // namespace

std::string GtkShell::Impl::keep_answer_body(const std::string& label, std::string text) {
  assert_main_thread();
  std::string ticket = base::hex(base::random_bytes(16));
  if (find(label) == nullptr) return ticket;  // its window is gone: nobody will fetch it
  auto* expiry = new Expiry{this, ticket};
  guint source = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kTicketSeconds,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Expiry*>(data);
        e->impl->answer_bodies.erase(e->ticket);
        return G_SOURCE_REMOVE;
      },
      expiry, [](gpointer data) { delete static_cast<Expiry*>(data); });
  answer_bodies[ticket] = AnswerBody{label, std::move(text), source};
  return ticket;
}

void GtkShell::Impl::register_ipc_scheme() { register_scheme(platform::kIpcScheme, on_ipc_request); }

void GtkShell::Impl::install_bridge(WindowRecord& record) {
  assert_main_thread();
  const std::string source = bridge_user_script({{"label", record.label},
                                                  {"ipcOrigin", origin_of(platform::kIpcScheme)},
                                                  {"fetchLimitMs", settings.answer_fetch_limit.count()},
                                                  {"postLimit", kPostLimit},
                                                  {"postTooLarge", kPostTooLarge}});
  const char* allow[] = {"app://localhost/*", nullptr};
  Ref<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(record.content.get(), script.get());
  g_signal_connect(record.view, "load-changed", G_CALLBACK(on_load_changed), &record);
}

void GtkShell::Impl::remove_bridge(WindowRecord& record) {
  assert_main_thread();
  // Answers its page never fetched go with the window.
  for (auto it = answer_bodies.begin(); it != answer_bodies.end();) {
    if (it->second.label == record.label) {
      g_source_remove(it->second.expiry);
      it = answer_bodies.erase(it);
    } else {
      ++it;
    }
  }
  drop_channel(record);
}

base::Status GtkShell::emit_json(std::string_view event, std::string payload_json) {
  std::string name(event);
  if (!impl_->run_on_main([&] { impl_->emit(name, payload_json); })) {
    return base::fail("事件发送失败");
  }
  return base::ok();
}

base::Status GtkShell::emit_json_to(const std::string& label, std::string_view event, std::string payload_json) {
  std::string name(event);
  if (!impl_->run_on_main([&] { impl_->emit(name, payload_json, &label); })) {
    return base::fail("事件发送失败");
  }
  return base::ok();
}

base::Result<base::json> GtkShell::call_function(const std::string& label, const std::string& body,
                                                 const base::json& args) {
  BASE_ASSIGN_OR_RETURN(std::string args_text, base::dump(args));
  std::string wrapped = "const args = JSON.parse(argsJson);\n" + body;
  using Outcome = base::Result<base::json>;
  auto outcome = impl_->await<Outcome>([this, label, wrapped, args_text](
                                           std::function<void(Outcome)> done) {
    assert_main_thread();
    WindowRecord* record = impl_->find(label);
    if (record == nullptr) {
      done(base::fail("窗口不存在"));
      return;
    }
    VariantRef arguments = text_arguments({{"argsJson", &args_text}});
    auto* callback = new std::function<void(Outcome)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        record->view, wrapped.c_str(), -1, arguments.get(), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Outcome)>> cb(
              static_cast<std::function<void(Outcome)>*>(data));
          ErrorSlot error;
          ObjectRef<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, error.out()));
          if (error) {
            // A test's own script failed: its message is the test's business.
            (*cb)(base::fail(error.get()->message ? error.get()->message : "script failed"));
            return;
          }
          TextRef json_text(jsc_value_to_json(value.get(), 0));
          if (!json_text) {
            (*cb)(base::json(nullptr));  // undefined
            return;
          }
          (*cb)(base::parse(json_text.get()));
        },
        callback);
  });
  if (!outcome) return base::fail("窗口外壳已停止");
  return std::move(*outcome);
}

}  // namespace shell
