// The page bridge of app windows (`main` and "chat-*"): one global, __STALLHAND__, installed at
// document start on pages of the embedded interface by the script webkit.bridge.js (what the page
// gets is described there). Messages go through a WebKit script message handler with reply; the
// caller's label and page URL are read from the web view the message came from, never from the
// message. Events come back through webkit_web_view_call_async_javascript_function with their
// name and JSON payload passed as arguments, so nothing of theirs is ever spliced into code.
#include <optional>

#include "base/codec.hpp"
#include "base/json_written.hpp"
#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

constexpr const char* kHandlerName = "stallhand";

// An answer from this size on is not made a JavaScript string on the main thread (which copies,
// converts and serialises it there, a stop of the whole interface per large answer): the reply
// carries a ticket, and the page's bridge fetches the text, compressed, from the IPC scheme, read
// out in small pieces between the main loop's other work.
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


constexpr const char* kDispatchBody =
    "const b = window.__STALLHAND_INTERNAL__; return b ? b.dispatch(event, payload) : 0;";
constexpr const char* kCloseBody =
    "const b = window.__STALLHAND_INTERNAL__; if (!b) return false; b.closeRequested(); "
    "return true;";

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

// One pending answer to a page. The WebKit objects are released on the main thread whatever
// thread drops the last reference; an answer never sent becomes an error, so no promise hangs.
using ReplyRef = Ref<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

class Answer {
 public:
  Answer(WebKitScriptMessageReply* reply, JSCContext* context, GtkShell::Impl* impl, std::string label)
      : reply_(webkit_script_message_reply_ref(reply)), context_(add_ref(context)), impl_(impl),
        label_(std::move(label)) {}
  ~Answer() {
    const bool sent = sent_;
    GtkShell::Impl::post([reply = reply_.release(), context = context_.release(), sent] {
      ReplyRef owned_reply(reply);
      ObjectRef<JSCContext> owned_context(context);
      if (!sent) webkit_script_message_reply_return_error_message(reply, "请求未得到答复");
    });
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // On the main thread, with what the answering thread made ready: only the JavaScript string
  // the reply must be (the web view takes no other form of bytes) is made here, and for a large
  // answer only that of its ticket.
  void send(Finished reply) {
    assert_main_thread();
    if (sent_) return;
    sent_ = true;
    if (reply.error) {
      webkit_script_message_reply_return_error_message(reply_.get(), reply.error->c_str());
      return;
    }
    if (reply.gzip) reply.text = "@" + impl_->keep_answer_body(label_, std::move(reply.text));
    ObjectRef<JSCValue> value(jsc_value_new_string(context_.get(), reply.text.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }
  void send(base::Result<base::json> result) { send(finish(std::move(result))); }

 private:
  ReplyRef reply_;
  ObjectRef<JSCContext> context_;
  GtkShell::Impl* impl_;
  std::string label_;
  bool sent_ = false;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  assert_main_thread();
  auto* record = static_cast<WindowRecord*>(data);
  GtkShell::Impl* impl = record->impl;
  auto answer = std::make_shared<Answer>(reply, jsc_value_get_context(value), impl, record->label);

  base::Result<base::json> message = base::fail("消息格式无效");
  if (jsc_value_is_string(value)) {
    TextRef text(jsc_value_to_string(value));
    message = base::parse(text ? text.get() : "");
  }
  const base::json* kind = message.ok() && message->is_object() ? base::member(*message, "kind") : nullptr;
  if (kind == nullptr || !kind->is_string()) {
    answer->send(base::fail("消息格式无效"));
    return TRUE;
  }

  if (*kind == "invoke") {
    const base::json* command = base::member(*message, "command");
    const base::json* args = base::member(*message, "args");
    if (command == nullptr || !command->is_string() || args == nullptr) {
      answer->send(base::fail("消息格式无效"));
      return TRUE;
    }
    const char* uri = webkit_web_view_get_uri(record->view);
    platform::Invocation invocation{record->label, uri ? uri : "", command->get<std::string>(), *args};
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
    return TRUE;
  }

  if (*kind == "close-hook") {
    record->close_hook = true;
    answer->send(base::json(nullptr));
    return TRUE;
  }

  if (*kind == "close-answer") {
    // Honoured only while a close request of this window waits: a page cannot close its window
    // on its own.
    const bool proceed = message->value("proceed", false);
    const bool pending = record->close_pending;
    record->close_pending = false;
    answer->send(base::json(nullptr));
    if (pending && proceed) {
      std::string label = record->label;
      GtkShell::Impl::post([impl, label] {
        if (WindowRecord* r = impl->find(label)) gtk_widget_destroy(r->window);
      });
    }
    return TRUE;
  }

  answer->send(base::fail("消息格式无效"));
  return TRUE;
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

void on_close_answered(GObject* source, GAsyncResult* result, gpointer data) {
  assert_main_thread();
  std::unique_ptr<std::pair<GtkShell::Impl*, std::string>> target(
      static_cast<std::pair<GtkShell::Impl*, std::string>*>(data));
  ErrorSlot error;
  ObjectRef<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(source), result, error.out()));
  const bool asked = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
  // The page could not be asked (gone, or without the bridge): the close goes ahead.
  if (!asked) {
    if (WindowRecord* r = target->first->find(target->second)) {
      r->close_pending = false;
      gtk_widget_destroy(r->window);
    }
  }
}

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

// ipc://localhost/TICKET: the answer kept under the ticket, to the web view of the window it
// answers, once. Anything else is refused.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  assert_main_thread();
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto it = path != nullptr && path[0] == '/' ? impl->answer_bodies.find(path + 1) : impl->answer_bodies.end();
  if (it == impl->answer_bodies.end()) return refuse(request);
  WindowRecord* record = impl->find(it->second.label);
  if (record == nullptr || webkit_uri_scheme_request_get_web_view(request) != record->view) return refuse(request);
  platform::SchemeResponse response;
  response.content_type = "application/gzip";
  response.body = std::move(it->second.text);
  response.headers = {{"Access-Control-Allow-Origin", origin_of(platform::kAppScheme)}, {"Cache-Control", "no-store"}};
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
                                                  {"fetchLimitMs", settings.answer_fetch_limit.count()}});
  const char* allow[] = {"app://localhost/*", nullptr};
  Ref<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(record.content.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(record.content.get(),
                                                                         kHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(record.content.get(), signal.c_str(), G_CALLBACK(on_message), &record);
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
  if (!record.content) return;
  g_signal_handlers_disconnect_by_data(record.content.get(), &record);
  if (record.bridge) {
    webkit_user_content_manager_unregister_script_message_handler(record.content.get(), kHandlerName);
  }
}

bool GtkShell::Impl::ask_page_to_close(WindowRecord& record) {
  assert_main_thread();
  if (!record.bridge || !record.close_hook) return false;
  // A page still inside its hook from the last request (one that hangs) cannot keep its window:
  // a second request closes it.
  if (record.close_pending) return false;
  const char* uri = webkit_web_view_get_uri(record.view);
  if (uri == nullptr || !platform::is_app_origin(uri)) return false;
  record.close_pending = true;
  webkit_web_view_call_async_javascript_function(
      record.view, kCloseBody, -1, nullptr, nullptr, nullptr, nullptr, on_close_answered,
      new std::pair<GtkShell::Impl*, std::string>(this, record.label));
  return true;
}

void GtkShell::Impl::emit(const std::string& event, const std::string& payload_json, const std::string* only) {
  assert_main_thread();
  for (const auto& [label, record] : windows) {
    if (only != nullptr && label != *only) continue;
    if (!record->bridge) continue;
    const char* uri = webkit_web_view_get_uri(record->view);
    // Marketplace and sign-in pages never hear the core's events.
    if (uri == nullptr || !platform::is_app_origin(uri)) continue;
    VariantRef args = text_arguments({{"event", &event}, {"payload", &payload_json}});
    webkit_web_view_call_async_javascript_function(record->view, kDispatchBody, -1, args.get(),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }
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
