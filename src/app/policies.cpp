/*
 * URL predicates for the web views: the official window admits "about:blank" or marketplace pages,
 * the main and chat windows admit only the app origin, and new-window requests are always refused.
 */
#include "app/policies.hpp"

#include "app/windows.hpp"
#include "market/login/sites.hpp"

namespace app {

bool official_window_navigation_filter(std::string_view url) {
  return url == "about:blank" || login::is_marketplace_url(url);
}

bool main_window_navigation_filter(std::string_view url) { return windows::is_app_origin(url); }

}  // namespace app

namespace windows {

bool chat_window_navigation_filter(std::string_view url) { return is_app_origin(url); }

bool deny_new_window(std::string_view) { return false; }

}  // namespace windows
