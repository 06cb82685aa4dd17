// Whether the display's OpenGL runs in software (egl.probe.hpp), asked of the display's EGL device
// on a thread of its own.
#include "shell/egl.probe.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstring>
#include <string_view>

#include "shell/glib.refs.hpp"

namespace shell {
namespace {

bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

}  // namespace

// The display the thread asks about, as EGL takes it.
struct SoftwareGlProbe::Target {
  EGLenum platform = 0;
  std::string_view platform_extension;  // the client extension EGL needs for that platform
  void* native = nullptr;               // the native display EGL gets
#ifdef GDK_WINDOWING_X11
  Display* own_x = nullptr;  // the probe's own connection to an X display
#endif
  EGLDisplay egl = EGL_NO_DISPLAY;  // initialised by the thread

  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
#ifdef GDK_WINDOWING_X11
    if (own_x != nullptr) {
      // EGL lets go of the connection before it closes. A display shared with GDK stays
      // initialised: WebKit's side of this process opens the same one.
      if (egl != EGL_NO_DISPLAY) eglTerminate(egl);
      XCloseDisplay(own_x);
    }
#endif
  }

  // On the probe's thread.
  bool ask() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_EXT_platform_base") || !has_extension(client, "EGL_EXT_device_query") ||
        !has_extension(client, platform_extension)) {
      return false;
    }
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    auto display_attrib = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
    auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (get_display == nullptr || display_attrib == nullptr || device_string == nullptr) return false;
    EGLDisplay display = get_display(platform, native, nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return false;
    egl = display;
    EGLAttrib device = 0;
    if (display_attrib(egl, EGL_DEVICE_EXT, &device) != EGL_TRUE || device == 0) return false;
    return has_extension(device_string(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                         "EGL_MESA_device_software");
  }
};

SoftwareGlProbe::SoftwareGlProbe(GdkDisplay* display) : target_(std::make_unique<Target>()) {
  assert_main_thread();
  Target& target = *target_;
  if (display == nullptr) return;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    target.own_x = XOpenDisplay(gdk_display_get_name(display));
    if (target.own_x == nullptr) return;
    target.platform = EGL_PLATFORM_X11_EXT;
    target.platform_extension = "EGL_EXT_platform_x11";
    target.native = target.own_x;
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    target.platform = EGL_PLATFORM_WAYLAND_EXT;
    target.platform_extension = "EGL_EXT_platform_wayland";
    target.native = gdk_wayland_display_get_wl_display(display);
  }
#endif
  if (target.native == nullptr) return;
  thread_ = std::thread([this] {
    software_ = target_->ask();
    eglReleaseThread();
  });
}

SoftwareGlProbe::~SoftwareGlProbe() {
  if (thread_.joinable()) thread_.join();
}

bool SoftwareGlProbe::answer() {
  assert_main_thread();
  if (thread_.joinable()) thread_.join();
  return software_;
}

bool display_renders_in_software(GdkDisplay* display) { return SoftwareGlProbe(display).answer(); }

}  // namespace shell
