// The desktop portal's interactive screenshot against a stand-in portal on a private message bus:
// the request it receives, the Response it answers with, and what the capture makes of each.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/codec.hpp"
#include "shell/portal.screenshot.hpp"

namespace fs = std::filesystem;
using S = platform::CaptureOutcome::Status;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "portal-pixels";

// A message bus of the test's own, so no desktop session is needed or touched.
class PrivateBus {
 public:
  PrivateBus() {
    const char* argv[] = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1",
                          nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr, &out,
                                  nullptr, &error)) {
      g_error_free(error);
      return;
    }
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') address_.push_back(c);
    ::close(out);
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  GPid pid_ = 0;
  std::string address_;
};

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
</node>)";

// The stand-in portal, on a thread and main context of its own.
class FakePortal {
 public:
  enum class Answer { picture, cancel, vanish };

  FakePortal(std::string address, Answer answer, std::string uri)
      : address_(std::move(address)), answer_(answer), uri_(std::move(uri)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { run(ready); });
    started.wait();
  }
  ~FakePortal() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool interactive = false;
  std::string token;

 private:
  void run(std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    conn_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakePortal::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(conn_, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        conn_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    if (!g_dbus_connection_is_closed(conn_)) g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(node);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection* conn, const char* sender, const char*, const char*,
                      const char*, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    GVariant* options = g_variant_get_child_value(parameters, 1);
    const char* token = nullptr;
    gboolean interactive = FALSE;
    g_variant_lookup(options, "handle_token", "&s", &token);
    g_variant_lookup(options, "interactive", "b", &interactive);
    self->token = token ? token : "";
    self->interactive = interactive;
    g_variant_unref(options);

    std::string unique = sender + 1;
    for (char& c : unique)
      if (c == '.') c = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + unique + "/" + self->token;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
    g_dbus_connection_flush_sync(conn, nullptr, nullptr);

    if (self->answer_ == Answer::vanish) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      return;
    }
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    guint32 response = 1;
    if (self->answer_ == Answer::picture) {
      response = 0;
      g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self->uri_.c_str()));
    }
    g_dbus_connection_emit_signal(conn, sender, path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(ua{sv})", response, &results), nullptr);
  }

  std::string address_;
  Answer answer_;
  std::string uri_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* conn_ = nullptr;
};

class Portal : public ::testing::Test {
 protected:
  Portal() : dir_(fs::temp_directory_path() / ("portal-" + base::uuid_v4())) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "Screenshot.png", std::ios::binary) << kPng;
  }
  ~Portal() override { fs::remove_all(dir_); }

  std::string uri(const fs::path& path) {
    gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = text;
    g_free(text);
    return out;
  }

  platform::CaptureOutcome capture() {
    return shell::PortalScreenshot({bus_.address()}).capture_region(1 << 20);
  }

  PrivateBus bus_;
  fs::path dir_;
};

TEST_F(Portal, ASelectedRegionIsReadAndItsFileRemoved) {
  ASSERT_FALSE(bus_.address().empty());
  FakePortal portal(bus_.address(), FakePortal::Answer::picture, uri(dir_ / "Screenshot.png"));
  auto outcome = capture();
  EXPECT_EQ(outcome.status, S::captured);
  EXPECT_EQ(outcome.bytes, kPng);
  EXPECT_TRUE(portal.interactive);
  EXPECT_TRUE(portal.token.starts_with("stallhand_")) << portal.token;
  // Written for this request alone, so it does not stay among the user's pictures.
  EXPECT_FALSE(fs::exists(dir_ / "Screenshot.png"));
}

TEST_F(Portal, ALinkInPlaceOfThePictureIsNeitherFollowedNorRemoved) {
  ASSERT_FALSE(bus_.address().empty());
  fs::create_symlink(dir_ / "Screenshot.png", dir_ / "link.png");
  FakePortal portal(bus_.address(), FakePortal::Answer::picture, uri(dir_ / "link.png"));
  EXPECT_EQ(capture().status, S::cancelled);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_TRUE(fs::exists(dir_ / "Screenshot.png"));
}

TEST_F(Portal, CancelledOrUnreadableIsCancelled) {
  ASSERT_FALSE(bus_.address().empty());
  {
    FakePortal portal(bus_.address(), FakePortal::Answer::cancel, "");
    EXPECT_EQ(capture().status, S::cancelled);
  }
  {
    FakePortal portal(bus_.address(), FakePortal::Answer::picture, uri(dir_ / "gone.png"));
    EXPECT_EQ(capture().status, S::cancelled);
  }
  {
    FakePortal portal(bus_.address(), FakePortal::Answer::picture, "https://example.com/a.png");
    EXPECT_EQ(capture().status, S::cancelled);
  }
  {
    // The portal leaves the bus while the user is choosing: nothing will answer any more.
    FakePortal portal(bus_.address(), FakePortal::Answer::vanish, "");
    EXPECT_EQ(capture().status, S::cancelled);
  }
}

TEST_F(Portal, WithoutAPortalTheFallbackGetsItsTurn) {
  ASSERT_FALSE(bus_.address().empty());
  EXPECT_EQ(capture().status, S::unavailable);
  EXPECT_EQ(shell::PortalScreenshot({"unix:path=/nonexistent/bus"}).capture_region(1 << 20).status,
            S::unavailable);
}

}  // namespace
