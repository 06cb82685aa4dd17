#include "shell/portal.screenshot.hpp"

#include <gio/gio.h>

#include <optional>

#include "base/codec.hpp"
#include "base/log.hpp"
#include "shell/capture.file.hpp"
#include "shell/glib.refs.hpp"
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
  GVariant* results_out = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results_out);
  VariantRef results(results_out);
  const char* uri = nullptr;
  if (response == 0 && g_variant_lookup(results.get(), "uri", "&s", &uri) && uri != nullptr) {
    wait->uri = uri;
  }
  wait->done = true;
}

// The portal left the bus while the user was choosing: nothing will answer any more.
void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                      GVariant* parameters, gpointer data) {
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
  if (new_owner == nullptr || *new_owner == '\0') static_cast<Wait*>(data)->done = true;
}

ObjectRef<GDBusConnection> connect(const std::string& address) {
  ErrorSlot error;
  ObjectRef<GDBusConnection> conn(
      address.empty()
          ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out())
          : g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, error.out()));
  if (error) base::log::info("capture", std::string("no session bus: ") + error.get()->message);
  return conn;
}

// A subscription to a signal of a connection, dropped with its owner.
class Subscription {
 public:
  Subscription(GDBusConnection* conn, guint id) : conn_(conn), id_(id) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { g_dbus_connection_signal_unsubscribe(conn_, id_); }

 private:
  GDBusConnection* conn_;
  guint id_;
};

// Makes a context of our own the thread's default for as long as it lives.
class ThreadDefaultContext {
 public:
  ThreadDefaultContext() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_.get());
  }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;
  ~ThreadDefaultContext() {
    // Let pending callbacks of dropped subscriptions run out before the context goes.
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  }
  GMainContext* get() const { return context_.get(); }

 private:
  MainContextRef context_;
};

}  // namespace

platform::CaptureOutcome PortalScreenshot::capture_region(std::size_t max_bytes) {
  using Status = platform::CaptureOutcome::Status;
  Wait wait;  // outlives the subscriptions and the draining of the context
  // Signals are delivered to the context that was the thread's default when subscribing: a
  // context of our own, turned only here, keeps this wait off the main loop. Declared before the
  // connection, so that the subscriptions and the connection are dropped before it is drained.
  ThreadDefaultContext context;
  ObjectRef<GDBusConnection> conn = connect(config_.bus_address);
  if (!conn) return {Status::unavailable, {}};

  const std::string token = "stallhand_" + base::hex(base::random_bytes(8));
  std::string path = request_path(conn.get(), token);
  auto subscribe_response = [&] {
    return std::make_unique<Subscription>(
        conn.get(), g_dbus_connection_signal_subscribe(
                        conn.get(), config_.bus_name.c_str(), kRequestInterface, "Response",
                        path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, &wait, nullptr));
  };
  std::unique_ptr<Subscription> response = subscribe_response();
  Subscription owner(conn.get(), g_dbus_connection_signal_subscribe(
                                     conn.get(), "org.freedesktop.DBus", "org.freedesktop.DBus",
                                     "NameOwnerChanged", "/org/freedesktop/DBus",
                                     config_.bus_name.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_owner_changed, &wait, nullptr));

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  ErrorSlot error;
  VariantRef reply(g_dbus_connection_call_sync(
      conn.get(), config_.bus_name.c_str(), config_.object_path.c_str(),
      "org.freedesktop.portal.Screenshot", "Screenshot", g_variant_new("(sa{sv})", "", &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, error.out()));
  // No portal, or one without screenshots: the region tool's turn.
  if (error) base::log::info("capture", std::string("no screenshot portal: ") + error.get()->message);
  if (error || !reply) return {Status::unavailable, {}};

  const char* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  if (handle != nullptr && path != handle) {
    // An older portal that names its requests itself.
    response.reset();
    path = handle;
    response = subscribe_response();
  }
  // As long as the user takes: this runs on the blocking pool.
  while (!wait.done) g_main_context_iteration(context.get(), TRUE);

  platform::CaptureOutcome outcome{Status::cancelled, {}};
  if (wait.uri) {
    TextRef file(g_filename_from_uri(wait.uri->c_str(), nullptr, nullptr));
    if (file) {
      if (auto bytes = read_capture_file(file.get(), max_bytes)) {
        outcome = {Status::captured, std::move(*bytes)};
      }
      // Written for this request alone: it does not stay in the user's pictures.
      remove_capture_file(file.get());
    }
  }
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
