#include "shell/portal.screenshot.hpp"

#include <gio/gio.h>

#include <optional>

#include "base/codec.hpp"
#include "base/log.hpp"
#include "shell/capture.file.hpp"
#include "shell/tool.region.hpp"

namespace shell {
namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Where the portal will put the request object for our token (its documented naming), so the
// Response signal is subscribed to before the call and cannot slip by.
std::string request_path(GDBusConnection* conn, const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(conn);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender)
    if (c == '.') c = '_';
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

struct Wait {
  bool done = false;
  std::optional<std::string> uri;  // set on a successful response
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*,
                 GVariant* parameters, gpointer data) {
  auto* wait = static_cast<Wait*>(data);
  if (wait->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 1;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  const char* uri = nullptr;
  if (response == 0 && g_variant_lookup(results, "uri", "&s", &uri) && uri != nullptr) {
    wait->uri = uri;
  }
  g_variant_unref(results);
  wait->done = true;
}

// The portal left the bus while the user was choosing: nothing will answer any more.
void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* parameters, gpointer data) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (new_owner == nullptr || *new_owner == '\0') static_cast<Wait*>(data)->done = true;
}

GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* conn =
      address.empty()
          ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)
          : g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
  if (error != nullptr) {
    base::log::info("capture", std::string("no session bus: ") + error->message);
    g_error_free(error);
  }
  return conn;
}

}  // namespace

platform::CaptureOutcome PortalScreenshot::capture_region(std::size_t max_bytes) {
  using Status = platform::CaptureOutcome::Status;
  // Signals are delivered to the context that was the thread's default when subscribing: a
  // context of our own, turned only here, keeps this wait off the main loop.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection* conn = connect(config_.bus_address);
  platform::CaptureOutcome outcome{Status::unavailable, {}};
  Wait wait;  // outlives the subscriptions and the draining below
  if (conn != nullptr) {
    const std::string token = "stallhand_" + base::hex(base::random_bytes(8));
    std::string path = request_path(conn, token);
    guint response_id = g_dbus_connection_signal_subscribe(
        conn, config_.bus_name.c_str(), kRequestInterface, "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
    guint owner_id = g_dbus_connection_signal_subscribe(
        conn, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
        "/org/freedesktop/DBus", config_.bus_name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
        on_owner_changed, &wait, nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        conn, config_.bus_name.c_str(), config_.object_path.c_str(),
        "org.freedesktop.portal.Screenshot", "Screenshot",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, &error);
    if (error != nullptr) {
      // No portal, or one without screenshots: the region tool's turn.
      base::log::info("capture", std::string("no screenshot portal: ") + error->message);
      g_error_free(error);
    } else {
      const char* handle = nullptr;
      g_variant_get(reply, "(&o)", &handle);
      if (handle != nullptr && path != handle) {
        // An older portal that names its requests itself.
        g_dbus_connection_signal_unsubscribe(conn, response_id);
        path = handle;
        response_id = g_dbus_connection_signal_subscribe(
            conn, config_.bus_name.c_str(), kRequestInterface, "Response", path.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr);
      }
      g_variant_unref(reply);
      // As long as the user takes: this runs on the blocking pool.
      while (!wait.done) g_main_context_iteration(context, TRUE);
      outcome.status = Status::cancelled;
      if (wait.uri) {
        gchar* file = g_filename_from_uri(wait.uri->c_str(), nullptr, nullptr);
        if (file != nullptr) {
          if (auto bytes = read_capture_file(file, max_bytes)) {
            outcome = {Status::captured, std::move(*bytes)};
          }
          // Written for this request alone: it does not stay in the user's pictures.
          remove_capture_file(file);
          g_free(file);
        }
      }
    }
    g_dbus_connection_signal_unsubscribe(conn, response_id);
    g_dbus_connection_signal_unsubscribe(conn, owner_id);
    g_object_unref(conn);
  }
  // Let pending callbacks of the unsubscribed signals run out before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return outcome;
}

platform::CaptureOutcome FirstAvailableCapturer::capture_region(std::size_t max_bytes) {
  for (const auto& capturer : capturers_) {
    if (!capturer) continue;
    platform::CaptureOutcome outcome = capturer->capture_region(max_bytes);
    if (outcome.status != platform::CaptureOutcome::Status::unavailable) return outcome;
  }
  return {platform::CaptureOutcome::Status::unavailable, {}};
}

std::shared_ptr<platform::ScreenCapturer> make_screen_capturer() {
  return std::make_shared<FirstAvailableCapturer>(std::vector<std::shared_ptr<platform::ScreenCapturer>>{
      std::make_shared<PortalScreenshot>(), std::make_shared<RegionToolCapturer>()});
}

}  // namespace shell
