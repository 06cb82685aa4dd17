#pragma once
// Whether the display's only OpenGL is drawn by the processor (Mesa's llvmpipe and kin: a machine
// without a graphics card, a virtual machine, Xvfb). There WebKit's accelerated compositing draws
// every layer of a page through software GL and copies it back, which makes each frame that
// touches a large area (the booking board redrawn with the drawer open) three times slower than
// drawing the page straight into the window; the interface's windows then draw without it.
#include <gdk/gdk.h>

namespace shell {

// True only when the display's EGL device says it is a software one; false where it is a
// graphics device, and wherever EGL cannot tell (WebKit's own choice then stands).
bool display_renders_in_software(GdkDisplay* display);

}  // namespace shell
