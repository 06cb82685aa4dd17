#pragma once
// Navigation and new-window policies of the web views. Each is a plain function of the URL about
// to be loaded, handed to the window builder as a callable; the shell asks it before every
// navigation of that web view and may ask any number of times.
#include <array>
#include <string_view>

namespace app {

// The navigation filter of a shop's official marketplace window: its first page "about:blank"
// (exactly that text) and the marketplace's https pages.
bool official_window_navigation_filter(std::string_view url);

// The navigation filter of the main window: the embedded interface only, so the one window that
// holds the workspace never shows a page of another origin.
bool main_window_navigation_filter(std::string_view url);

}  // namespace app

namespace windows {

// The navigation filter of a detached chat window: the embedded interface only.
bool chat_window_navigation_filter(std::string_view url);

// The new-window handler of every window: pages never open windows of their own.
bool deny_new_window(std::string_view url);

}  // namespace windows
