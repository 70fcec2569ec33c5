/*
 * Finds a process's top-level window on the default X display and leaves it in the state of a
 * minimised one. The process id leads to the window through the root's direct children; two
 * properties are then written before the window is unmapped. The X connection is opened and closed
 * within the one call, so no state is kept between calls.
 */
#include "window_manager_stand_in.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

/// The top-level window whose _NET_WM_PID is the process's; 0 when none.
Window window_of(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(d, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &value) == Success &&
            value) {
            // Xlib hands 32-bit properties over as longs.
            if (items == 1 && format == 32 && *reinterpret_cast<const unsigned long*>(value) == static_cast<unsigned long>(pid))
                found = children[i];
            XFree(value);
        }
    }
    if (children) XFree(children);
    return found;
}

} // namespace

bool minimise_window_of(pid_t pid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window w = window_of(d, pid);
    if (w) {
        const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
        const long hidden = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_HIDDEN", False));
        // Format 32 makes Xlib read an array of long whatever a long's size is, so the atom is
        // widened first. Replacing drops other states the property held.
        XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&hidden), 1);
        const Atom wm_state = XInternAtom(d, "WM_STATE", False);
        const long iconic[2] = {IconicState, None};
        XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(iconic), 2);
        XUnmapWindow(d, w);
        // Waits until the server has handled the queued requests, so the window is already
        // unmapped when the caller goes on.
        XSync(d, False);
    }
    XCloseDisplay(d);
    return w != 0;
}
