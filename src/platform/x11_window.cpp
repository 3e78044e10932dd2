/*
 * Talks to the X server through XCB, over two connections: window hints go over Qt's own, pointer
 * queries over a private one opened on first use. The hint functions look up atoms by name, build
 * a list of them and replace the whole window property with it. Without an X11 connection they
 * return having done nothing, and the pointer query returns false.
 */
#include "platform/x11_window.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::x11 {
namespace {

// Null before the application object exists and on other platforms. The connection belongs to Qt,
// so it must not be closed here.
xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Atoms live as long as the server, so each name is asked for once: every
// window is marked before each time it is mapped, and each question to the
// server is a round trip the window waits for.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    static std::unordered_map<std::string, xcb_atom_t> known;
    if (const auto found = known.find(name); found != known.end()) {
        return found->second;
    }
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    // A failed lookup is not remembered, so the next call for that name asks the server again.
    if (result != XCB_ATOM_NONE) {
        known.emplace(name, result);
    }
    return result;
}

std::vector<xcb_atom_t> readAtoms(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    std::vector<xcb_atom_t> atoms;
    // The last two arguments count 32-bit units, so at most 64 atoms are read from the start. A
    // property that is absent or of another type gives an empty list.
    const auto cookie = xcb_get_property(c, 0, w, property, XCB_ATOM_ATOM, 0, 64);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    if (reply != nullptr && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 8 bytes are two atoms.
        atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return atoms;
}

void writeAtoms(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                const std::vector<xcb_atom_t>& atoms) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    // XCB only queues the request; without the flush it could wait in the buffer until something
    // else sends it.
    xcb_flush(c);
}

// A connection of our own for the pointer: the docking ticks read it 20 times a
// second, and on Qt's connection every answer also wakes Qt's event reader thread.
xcb_connection_t* pointerConnection() {
    // Runs once, so a failed attempt is kept as null and not repeated. The open connection is kept
    // until the program ends.
    static xcb_connection_t* c = [] {
        xcb_connection_t* own = available() ? xcb_connect(nullptr, nullptr) : nullptr;
        // xcb_connect returns an object even when it fails, and that object still has to be
        // disconnected.
        if (own != nullptr && xcb_connection_has_error(own)) {
            xcb_disconnect(own);
            own = nullptr;
        }
        return own;
    }();
    return c;
}

}  // namespace

// On false both outputs are left untouched, so the caller must look at the result first.
bool pointerPosition(QPoint* position, bool* overAWindow) {
    xcb_connection_t* c = pointerConnection();
    if (c == nullptr) {
        return false;
    }
    // The root of the first screen in the server's list.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (reply == nullptr) {
        return false;
    }
    *position = QPoint(reply->root_x, reply->root_y);
    *overAWindow = reply->child != XCB_NONE;
    free(reply);
    return true;
}

bool available() {
    return connection() != nullptr;
}

void setWindowTypeDock(WId window) {
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    writeAtoms(c, static_cast<xcb_window_t>(window), atom(c, "_NET_WM_WINDOW_TYPE"),
               {atom(c, "_NET_WM_WINDOW_TYPE_DOCK")});
}

void addSkipTaskbarState(WId window) {
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        return;
    }
    const auto w = static_cast<xcb_window_t>(window);
    const xcb_atom_t property = atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms = readAtoms(c, w, property);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = atom(c, name);
        // Prevents duplicates when a window is marked repeatedly: a list with ABOVE and
        // SKIP_TASKBAR gains only SKIP_PAGER.
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) {
            atoms.push_back(a);
        }
    }
    writeAtoms(c, w, property, atoms);
}

}  // namespace platform::x11
