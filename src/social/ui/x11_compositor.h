#pragma once
// Whether an X11 compositing manager runs now: one of the screens' "_NET_WM_CM_S<n>"
// selections has an owner. False off X11 and in builds without xcb.

namespace tarvex {

bool x11_compositor_running();

}  // namespace tarvex
