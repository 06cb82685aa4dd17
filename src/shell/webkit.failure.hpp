#pragma once
// Why a page did not load, in the words the seller reads in its window: a Chinese reason for each
// kind of failure a seller meets, followed by the engine's own text. The page that shows it is
// webkit.failure.cpp's.
#include <glib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace shell {

enum class LoadFailure { proxy_refused, connection_refused, name_not_found, timed_out, certificate, other };

// The kind of a failed load's error (GIO, resolver and TLS errors as WebKit reports them).
LoadFailure load_failure_kind(const GError* error);

// The reason the failure page shows: the kind's Chinese text, then `technical` in brackets (none
// when it is empty).
std::string load_failure_reason(LoadFailure kind, std::string_view technical);

// The reason for a page answered with an HTTP error that WebKit would drop without a word (no
// content it can show). A proxy that refuses the tunnel to an https site answers the CONNECT with
// an error status, which the network layer hands on as the page's answer, without a single header
// of the site's: that is the proxy's refusal.
std::string error_answer_reason(std::string_view uri, unsigned status, bool has_headers);

// The reason for a page that did not come within `limit`.
std::string no_page_reason(std::chrono::milliseconds limit);

}  // namespace shell
