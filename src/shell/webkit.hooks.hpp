#pragma once
// Hooks into how the shell makes its web context and web views, and a script call into a
// window's page. The program `stallhand` uses neither; only test programs and benchmarks link an
// implementation of the hooks (the end-to-end test's, which lets WebDriver drive the windows; the
// window tests' and the page benchmark's, which add scripts of their own), so nothing that opens
// the views to automation is part of the product.
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/gtk.shell.hpp"

namespace shell {

class WebViewHooks {
 public:
  virtual ~WebViewHooks() = default;
  // Once, right after the web context is made. `view_of` answers the web view of a window by its
  // label (null when there is none); call it on the main thread only.
  virtual void context_made(WebKitWebContext* context,
                            std::function<WebKitWebView*(const std::string& label)> view_of) = 0;
  // Whether every web view is made controlled by automation (a construct-only property).
  virtual bool controlled_by_automation() const = 0;
  // For each web view, before its first page loads.
  virtual void view_made(WebKitWebView* view, WebKitUserContentManager* content) = 0;
};

// Runs `body` as an async JavaScript function in the page of the window `label`, with `args` (a
// JSON object) as its one argument `args`, and answers its result as JSON. From any thread; on
// the main thread the loop turns meanwhile. For the window tests.
base::Result<base::json> call_function(GtkShell& shell, const std::string& label, const std::string& body,
                                       const base::json& args = base::json::object());

}  // namespace shell
