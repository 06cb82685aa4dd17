// The app scheme: app://localhost/ serves the embedded interface through the handler the
// application gives the shell. It is registered as secure (so pages count as a secure context)
// and CORS-enabled (module scripts and the spreadsheet worker load from it).
#include "base/url.hpp"
#include "shell/gtk.internal.hpp"

namespace shell {
namespace {

void finish(WebKitURISchemeRequest* request, const platform::SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                        response.reason.c_str());
  webkit_uri_scheme_response_set_content_type(reply, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = base::parse_url(uri ? uri : "");
  const char* path = webkit_uri_scheme_request_get_path(request);
  platform::SchemeResponse response;
  if (impl->settings.app_scheme) {
    response = impl->settings.app_scheme(parsed ? std::string_view(parsed->host) : std::string_view(),
                                         path ? path : "");
  } else {
    response.status = 404;
    response.reason = "Not Found";
    response.content_type = "text/plain; charset=utf-8";
    response.body = response.reason;
  }
  finish(request, response);
}

}  // namespace

void GtkShell::Impl::register_app_scheme() {
  const std::string scheme(platform::kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_app_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell
