/*
 * Asks the X server, over the connection Qt already holds, who owns each screen's compositing
 * selection, and stops at the first one owned.
 */
#include "social/ui/x11_compositor.h"

#include <QByteArray>
#include <QGuiApplication>

#if defined(TARVEX_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace tarvex {

bool x11_compositor_running()
{
#if defined(TARVEX_HAVE_XCB) && QT_CONFIG(xcb)
    // Null before the application object exists or when Qt runs on another platform; both end in
    // false.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    const int screens = xcb_setup_roots_length(xcb_get_setup(connection));
    for (int screen = 0; screen < screens; ++screen) {
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        // The 1 means only-if-exists: the query creates no atom, and an unknown name yields
        // XCB_ATOM_NONE.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
        // The caller frees xcb replies, so the value is copied out first; a failed request gives
        // null and counts as none.
        const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(atom);
        if (selection == XCB_ATOM_NONE) {
            continue;  // never named: no manager ever took it
        }
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        if (owned) {
            return true;
        }
    }
#endif
    return false;
}

}  // namespace tarvex
