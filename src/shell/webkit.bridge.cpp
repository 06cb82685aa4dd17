// The page bridge of app windows (`main` and "chat-*"): one global, __STALLHAND__, installed at
// document start on pages of the embedded interface, with
//   invoke(command, args) -> Promise of the JSON answer (rejected with the error text),
//   listen(event, callback) -> Promise of an unlisten function; callback({event, payload}),
//   window.label and window.onCloseRequested(handler) (handler(event) may call
//   event.preventDefault() to keep the window).
// Messages go through a WebKit script message handler with reply; the caller's label and page
// URL are read from the web view the message came from, never from the message. Events come
// back through webkit_web_view_call_async_javascript_function with their name and JSON payload
// passed as arguments, so nothing of theirs is ever spliced into code.
#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

constexpr const char* kHandlerName = "stallhand";

constexpr const char* kBridgeSource = R"JS((() => {
  'use strict';
  if (window.__STALLHAND__) return;
  const channel = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.stallhand;
  if (!channel) return;
  const post = (message) => channel.postMessage(JSON.stringify(message));
  const listeners = new Map();
  const closeHandlers = [];
  let closeHookAnnounced = false;

  function invoke(command, args) {
    return post({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args })
      .then((text) => JSON.parse(text), (error) => {
        throw (error && typeof error.message === 'string') ? error.message : String(error);
      });
  }

  function listen(event, callback) {
    const name = String(event);
    const entry = (payload) => callback({ event: name, payload });
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    });
  }

  function onCloseRequested(handler) {
    closeHandlers.push(handler);
    if (!closeHookAnnounced) {
      closeHookAnnounced = true;
      post({ kind: 'close-hook' });
    }
    return Promise.resolve(() => {
      const i = closeHandlers.indexOf(handler);
      if (i >= 0) closeHandlers.splice(i, 1);
    });
  }

  function dispatch(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return 0;
    const payload = JSON.parse(payloadText);
    for (const entry of Array.from(set)) {
      try { entry(payload); } catch (error) { setTimeout(() => { throw error; }); }
    }
    return set.size;
  }

  async function closeRequested() {
    let prevented = false;
    const event = {
      preventDefault() { prevented = true; },
      get defaultPrevented() { return prevented; },
    };
    for (const handler of closeHandlers.slice()) {
      try { await handler(event); } catch (error) { setTimeout(() => { throw error; }); }
    }
    post({ kind: 'close-answer', proceed: !prevented });
  }

  const fixed = (value) => ({ value, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__STALLHAND__', fixed(Object.freeze({
    invoke,
    listen,
    window: Object.freeze({ label: __LABEL__, onCloseRequested }),
  })));
  Object.defineProperty(window, '__STALLHAND_INTERNAL__',
                        fixed(Object.freeze({ dispatch, closeRequested })));
})();
)JS";

constexpr const char* kDispatchBody =
    "const b = window.__STALLHAND_INTERNAL__; return b ? b.dispatch(event, payload) : 0;";
constexpr const char* kCloseBody =
    "const b = window.__STALLHAND_INTERNAL__; if (!b) return false; b.closeRequested(); "
    "return true;";

// One pending answer to a page. The WebKit objects are released on the main thread whatever
// thread drops the last reference; an answer never sent becomes an error, so no promise hangs.
class Answer {
 public:
  Answer(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~Answer() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    bool sent = sent_;
    GtkShell::Impl::post([reply, context, sent] {
      if (!sent) webkit_script_message_reply_return_error_message(reply, "请求未得到答复");
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  // Main thread only.
  void send(const base::Result<base::json>& result) {
    if (sent_) return;
    sent_ = true;
    if (!result.ok()) {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
      return;
    }
    auto text = base::dump(*result);
    if (!text.ok()) {
      webkit_script_message_reply_return_error_message(reply_, text.error().c_str());
      return;
    }
    JSCValue* value = jsc_value_new_string(context_, text->c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  GtkShell::Impl* impl = record->impl;
  auto answer = std::make_shared<Answer>(reply, jsc_value_get_context(value));

  base::Result<base::json> message = base::fail("消息格式无效");
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = base::parse(text ? text : "");
    g_free(text);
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
    platform::Reply reply_fn = [answer](base::Result<base::json> result) {
      GtkShell::Impl::post([answer, result = std::move(result)] { answer->send(result); });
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
  auto* record = static_cast<WindowRecord*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    record->close_hook = false;
    record->close_pending = false;
  }
}

void on_close_answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* target = static_cast<std::pair<GtkShell::Impl*, std::string>*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const bool asked = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  // The page could not be asked (gone, or without the bridge): the close goes ahead.
  if (!asked) {
    if (WindowRecord* r = target->first->find(target->second)) {
      r->close_pending = false;
      gtk_widget_destroy(r->window);
    }
  }
  delete target;
}

GVariant* dispatch_arguments(const std::string& event, const std::string& payload) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "event", "s", event.c_str());
  g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
  return g_variant_ref_sink(g_variant_dict_end(&dict));
}

}  // namespace

void GtkShell::Impl::install_bridge(WindowRecord& record) {
  auto label = base::dump(base::json(record.label));
  std::string source = kBridgeSource;
  source.replace(source.find("__LABEL__"), 9, label.ok() ? *label : "\"\"");
  const char* allow[] = {"app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(record.content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(record.content,
                                                                         kHandlerName, nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(record.content, signal.c_str(), G_CALLBACK(on_message), &record);
  g_signal_connect(record.view, "load-changed", G_CALLBACK(on_load_changed), &record);
}

void GtkShell::Impl::remove_bridge(WindowRecord& record) {
  if (!record.content) return;
  g_signal_handlers_disconnect_by_data(record.content, &record);
  if (record.bridge) {
    webkit_user_content_manager_unregister_script_message_handler(record.content, kHandlerName);
  }
}

bool GtkShell::Impl::ask_page_to_close(WindowRecord& record) {
  if (!record.bridge || !record.close_hook) return false;
  const char* uri = webkit_web_view_get_uri(record.view);
  if (uri == nullptr || !platform::is_app_origin(uri)) return false;
  record.close_pending = true;
  webkit_web_view_call_async_javascript_function(
      record.view, kCloseBody, -1, nullptr, nullptr, nullptr, nullptr, on_close_answered,
      new std::pair<GtkShell::Impl*, std::string>(this, record.label));
  return true;
}

void GtkShell::Impl::emit(const std::string& event, const std::string& payload_json) {
  for (const auto& [label, record] : windows) {
    if (!record->bridge) continue;
    const char* uri = webkit_web_view_get_uri(record->view);
    // Marketplace and sign-in pages never hear the core's events.
    if (uri == nullptr || !platform::is_app_origin(uri)) continue;
    GVariant* args = dispatch_arguments(event, payload_json);
    webkit_web_view_call_async_javascript_function(record->view, kDispatchBody, -1, args, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(args);
  }
}

base::Status GtkShell::emit_json(std::string_view event, std::string payload_json) {
  std::string name(event);
  if (!impl_->run_on_main([&] { impl_->emit(name, payload_json); })) {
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
    WindowRecord* record = impl_->find(label);
    if (record == nullptr) {
      done(base::fail("窗口不存在"));
      return;
    }
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "argsJson", "s", args_text.c_str());
    GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&dict));
    auto* callback = new std::function<void(Outcome)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        record->view, wrapped.c_str(), -1, arguments, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::function<void(Outcome)>> cb(
              static_cast<std::function<void(Outcome)>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, &error);
          if (error) {
            std::string text = error->message ? error->message : "script failed";
            g_error_free(error);
            (*cb)(base::fail(text));
            return;
          }
          char* json_text = jsc_value_to_json(value, 0);
          g_object_unref(value);
          if (json_text == nullptr) {
            (*cb)(base::json(nullptr));  // undefined
            return;
          }
          auto parsed = base::parse(json_text);
          g_free(json_text);
          (*cb)(std::move(parsed));
        },
        callback);
    g_variant_unref(arguments);
  });
  if (!outcome) return base::fail("窗口外壳已停止");
  return std::move(*outcome);
}

}  // namespace shell
