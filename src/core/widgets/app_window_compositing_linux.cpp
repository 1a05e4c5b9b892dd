#include <QByteArray>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace orvane {

namespace {
// The screen number of the X display name (":0.1" is screen 1).
int displayScreen() {
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    bool ok = false;
    const int screen = dot < 0 ? 0 : display.mid(dot + 1).toInt(&ok);
    return ok ? screen : 0;
}
}  // namespace

// On X a compositing manager owns the selection _NET_WM_CM_S<screen>; other window systems
// (Wayland, the off-screen platform) always blend.
bool platformWindowsComposited() {
    if (!qGuiApp) return true;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return true;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return composited;
}

}  // namespace orvane
