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

bool display_renders_in_software(GdkDisplay* display) {
  if (display == nullptr) return false;
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_platform_base") || !has_extension(client, "EGL_EXT_device_query")) {
    return false;
  }
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  auto display_attrib = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (get_display == nullptr || display_attrib == nullptr || device_string == nullptr) return false;

  EGLDisplay egl = EGL_NO_DISPLAY;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display) && has_extension(client, "EGL_EXT_platform_x11")) {
    egl = get_display(EGL_PLATFORM_X11_EXT, gdk_x11_display_get_xdisplay(display), nullptr);
  }
#endif
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display) && has_extension(client, "EGL_EXT_platform_wayland")) {
    egl = get_display(EGL_PLATFORM_WAYLAND_EXT, gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  if (egl == EGL_NO_DISPLAY) return false;
  // Initialised and left so: WebKit's side of this process opens the same display and finds it
  // ready, and terminating it here would pull it from under WebKit if it were first.
  EGLint major = 0;
  EGLint minor = 0;
  if (eglInitialize(egl, &major, &minor) != EGL_TRUE) return false;
  EGLAttrib device = 0;
  if (display_attrib(egl, EGL_DEVICE_EXT, &device) != EGL_TRUE || device == 0) return false;
  return has_extension(device_string(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                       "EGL_MESA_device_software");
}

}  // namespace shell
