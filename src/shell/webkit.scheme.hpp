#pragma once
// The shell's schemes (webkit.scheme.cpp): each registered on the web context as secure (so pages
// count as a secure context) and CORS-enabled, and answered from a platform::SchemeResponse.
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/shell.hpp"

namespace shell {

// Has `context` answer the scheme `name` with `handler`, called with `data`.
void register_scheme(WebKitWebContext* context, std::string_view name, WebKitURISchemeRequestCallback handler,
                     gpointer data);
// The app scheme, answered by `handler` (which stays where it is while the context lives); without
// one every request of it answers 404.
void register_app_scheme(WebKitWebContext* context, const platform::SchemeHandler* handler);

// Answers a request of one of the shell's schemes with `response`.
void finish_scheme_request(WebKitURISchemeRequest* request, platform::SchemeResponse response);
// The same with a body read from `stream` as it comes (`size` -1: until it ends).
void finish_scheme_request(WebKitURISchemeRequest* request, platform::SchemeResponse response,
                           GInputStream* stream, gint64 size);

}  // namespace shell
