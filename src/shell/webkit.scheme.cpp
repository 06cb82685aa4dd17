// The shell's schemes, registered as secure (so pages count as a secure context) and CORS-enabled
// (module scripts and the spreadsheet worker load from the app scheme; the page bridge's channel,
// its messages and large answers go over the IPC scheme, webkit.bridge.cpp). The app scheme: app://localhost/ serves the
// embedded interface through the handler the application gives the shell.
#include "shell/webkit.scheme.hpp"

#include <string>

#include "base/url.hpp"
#include "shell/glib.refs.hpp"

namespace shell {
namespace {

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  assert_main_thread();
  const auto* handler = static_cast<const platform::SchemeHandler*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = base::parse_url(uri ? uri : "");
  const char* path = webkit_uri_scheme_request_get_path(request);
  platform::SchemeResponse response;
  if (handler != nullptr && *handler) {
    response = (*handler)(parsed ? std::string_view(parsed->host) : std::string_view(), path ? path : "");
  } else {
    response.status = 404;
    response.reason = "Not Found";
    response.content_type = "text/plain; charset=utf-8";
    response.body = response.reason;
  }
  finish_scheme_request(request, std::move(response));
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, platform::SchemeResponse response) {
  // The body's bytes go to WebKit as they are, owned by the stream from here on.
  auto* body = new std::string(std::move(response.body));
  BytesRef bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                            [](gpointer owned) { delete static_cast<std::string*>(owned); }, body));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish_scheme_request(request, std::move(response), stream.get(),
                        static_cast<gint64>(g_bytes_get_size(bytes.get())));
}

void finish_scheme_request(WebKitURISchemeRequest* request, platform::SchemeResponse response,
                           GInputStream* stream, gint64 size) {
  ObjectRef<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status),
                                        response.reason.c_str());
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void register_scheme(WebKitWebContext* context, std::string_view name, WebKitURISchemeRequestCallback handler,
                     gpointer data) {
  assert_main_thread();
  const std::string scheme(name);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handler, data, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void register_app_scheme(WebKitWebContext* context, const platform::SchemeHandler* handler) {
  register_scheme(context, platform::kAppScheme, on_app_request,
                  const_cast<gpointer>(static_cast<const void*>(handler)));
}

}  // namespace shell
