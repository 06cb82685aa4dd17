#pragma once
// The page bridge of the interface's windows (`main` and "chat-*"): the global __STALLHAND__ that
// webkit.bridge.js installs in their pages, and the shell's end of it on the IPC scheme. It owns
// what a page and the shell share: the window's channel, the answers kept under tickets, the close
// requests the page vets. The windows (gtk.window.cpp) install it in a view, remove it with the
// window, ask it to close and emit through it; all it asks of them is a window's web view.
// Main thread only; the replies of the invoke handler may come from any thread.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace shell {

class PageBridge {
 public:
  // The web view of the open window `label`; null when there is none. Main thread.
  using ViewLookup = std::function<WebKitWebView*(const std::string& label)>;

  // `fetch_limit`: how long a page's bridge waits for a large answer it fetches.
  PageBridge(ViewLookup view_of, std::chrono::milliseconds fetch_limit);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Answers the IPC scheme of `context` from here on.
  void serve(WebKitWebContext* context);
  // Where the pages' invocations go; set before the first window is built.
  void set_invoke_handler(platform::InvokeHandler handler);

  // The window `label` takes the bridge: its script goes to the app pages of `view`.
  void install(const std::string& label, WebKitWebView* view, WebKitUserContentManager* content);
  // The window goes: its channel closes, and the answers its page never fetched go with it.
  void remove(const std::string& label, WebKitWebView* view);
  // The window's close button: true keeps the window while its page decides.
  bool ask_to_close(const std::string& label);
  // To the page of every window that holds the bridge on a page of ours, or to `only` among them.
  void emit(const std::string& event, const std::string& payload_json, const std::string* only = nullptr);

 private:
  struct Page;   // a window's channel and close state (webkit.bridge.cpp)
  class Answer;  // one answer a page waits for
  // An answer too large for a channel line, waiting for the window it answers to fetch it from
  // the IPC scheme: fetched once, by that window only, or dropped after a while.
  struct KeptAnswer {
    std::string label;
    std::string text;
    guint expiry = 0;  // the main-loop source that drops it
  };

  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer bridge);
  // The window whose app page made this request of the IPC scheme, with its label; null when the
  // request is not one the bridge takes.
  Page* asking_page(WebKitURISchemeRequest* request, const std::string*& label);
  void open_channel(WebKitURISchemeRequest* request, Page& page);
  platform::SchemeResponse take_message(const std::string& label, Page& page, WebKitWebView* view,
                                        const std::string& text);
  // Keeps a large answer for the window `label`; answers the ticket its page fetches it with.
  std::string keep_answer(const std::string& label, std::string text);
  void hand_kept_answer(WebKitURISchemeRequest* request, std::string_view ticket);

  ViewLookup view_of_;
  std::chrono::milliseconds fetch_limit_;
  platform::InvokeHandler invoke_;
  std::map<std::string, std::unique_ptr<Page>> pages_;  // by window label
  std::map<std::string, KeptAnswer> kept_;              // by ticket
  // The number of the last channel a page opened, of any window. A window's label comes back (a
  // conversation's window opened again) and a page numbers its requests from 1 on every load, so
  // only a channel number that is never reused tells whose an answer is.
  std::uint64_t last_channel_ = 0;
};

}  // namespace shell
