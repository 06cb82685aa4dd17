#pragma once
// Whether the display's only OpenGL is drawn by the processor (Mesa's llvmpipe and kin: a machine
// without a graphics card, a virtual machine, Xvfb). There WebKit's accelerated compositing draws
// every layer of a page through software GL and copies it back, which makes each frame that
// touches a large area (the booking board redrawn with the drawer open) three times slower than
// drawing the page straight into the window; the interface's windows then draw without it.
//
// Asking loads the GL driver, so the shell asks on a thread of its own while GTK and WebKit start
// (SoftwareGlProbe) and waits for the answer only where it makes the first interface window.
#include <gdk/gdk.h>

#include <memory>
#include <thread>

namespace shell {

// True only when the display's EGL device says it is a software one; false where it is a
// graphics device, and wherever EGL cannot tell (WebKit's own choice then stands). Waits for the
// answer; main thread.
bool display_renders_in_software(GdkDisplay* display);

// The same question, asked on a thread of its own. On X11 the thread has a connection to the
// display of its own (GDK's may not be used by two threads at once); a Wayland connection may be,
// so there the thread asks over GDK's. Whatever the asking loaded stays loaded while the probe
// lives, so WebKit's own start on the display finds the driver there.
class SoftwareGlProbe {
 public:
  // Starts asking about `display`, which GDK has opened. Main thread.
  explicit SoftwareGlProbe(GdkDisplay* display);
  ~SoftwareGlProbe();
  SoftwareGlProbe(const SoftwareGlProbe&) = delete;
  SoftwareGlProbe& operator=(const SoftwareGlProbe&) = delete;

  // The answer; the first call waits for it. Main thread.
  bool answer();

 private:
  struct Target;  // what the thread asks about (egl.probe.cpp)
  std::unique_ptr<Target> target_;
  std::thread thread_;
  bool software_ = false;
};

}  // namespace shell
