// X11 properties read through SDL's own connection to the server.
#include "platform/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

#include <poll.h>

namespace platform {
namespace {

struct X11Window {
    Display* display = nullptr;
    Window window = 0;
};

bool Lookup(SDL_Window* sdlWindow, X11Window* out) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdlWindow == nullptr || !SDL_GetWindowWMInfo(sdlWindow, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    out->display = info.info.x11.display;
    out->window = info.info.x11.window;
    return out->display != nullptr && out->window != 0;
}

bool g_xError = false;
int NoteError(Display*, XErrorEvent*) {
    g_xError = true;
    return 0;
}

// A window named by a property may be gone (a window manager that ended
// leaves its check window's id behind): errors are noted, never fatal.
class CatchErrors {
  public:
    explicit CatchErrors(Display* display) : display_(display) {
        XSync(display_, False);
        g_xError = false;
        previous_ = XSetErrorHandler(&NoteError);
    }
    ~CatchErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    CatchErrors(const CatchErrors&) = delete;
    CatchErrors& operator=(const CatchErrors&) = delete;
    bool Failed() {
        XSync(display_, False);
        return g_xError;
    }

  private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// The 32-bit items of a property, at most `capacity`; their number.
int ReadLongs(Display* display, Window window, Atom property, Atom type, long* out, int capacity) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, capacity, False, type, &actualType,
                           &format, &count, &after, &data) != Success) {
        return 0;
    }
    int n = 0;
    if (data != nullptr && actualType == type && format == 32) {
        n = static_cast<int>(std::min<unsigned long>(count, static_cast<unsigned long>(capacity)));
        std::copy_n(reinterpret_cast<const long*>(data), n, out);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return n;
}

bool Supports(Display* display, const char* what) {
    const Window root = DefaultRootWindow(display);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    CatchErrors errors(display);
    // EWMH: the root names a child window that names itself; a stale id
    // left by a manager that ended names nothing.
    long child = 0;
    long self = 0;
    if (ReadLongs(display, root, check, XA_WINDOW, &child, 1) != 1 ||
        ReadLongs(display, static_cast<Window>(child), check, XA_WINDOW, &self, 1) != 1 ||
        errors.Failed() || self != child) {
        return false;
    }
    const Atom wanted = XInternAtom(display, what, False);
    long supported[512];
    const int n = ReadLongs(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM,
                            supported, 512);
    return std::find(supported, supported + n, static_cast<long>(wanted)) != supported + n;
}

bool SdlKnowsFrame(SDL_Window* window) {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    return SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
           top + left + bottom + right > 0;
}

} // namespace

FrameWait X11AwaitFrame(SDL_Window* window, bool framed, bool ask, unsigned milliseconds) {
    X11Window x;
    if (!Lookup(window, &x)) {
        return FrameWait::Unreported;
    }
    if (SdlKnowsFrame(window) == framed) {
        return FrameWait::Known;
    }
    if (!Supports(x.display, "_NET_FRAME_EXTENTS")) {
        return FrameWait::Unreported;
    }
    if (ask) {
        // Before mapping only a manager that answers the request tells.
        if (!Supports(x.display, "_NET_REQUEST_FRAME_EXTENTS")) {
            return FrameWait::Unreported;
        }
        XEvent request = {};
        request.xclient.type = ClientMessage;
        request.xclient.window = x.window;
        request.xclient.message_type = XInternAtom(x.display, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        XSendEvent(x.display, DefaultRootWindow(x.display), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &request);
        XFlush(x.display);
    }
    // SDL reads the frame from the property's change notice.
    const Uint64 end = SDL_GetTicks64() + milliseconds;
    while (true) {
        SDL_PumpEvents();
        if (SdlKnowsFrame(window) == framed) {
            return FrameWait::Known;
        }
        if (SDL_GetTicks64() >= end) {
            return FrameWait::TimedOut;
        }
        SDL_Delay(1);
    }
}

bool X11WindowSize(SDL_Window* window, int* width, int* height) {
    X11Window x;
    if (!Lookup(window, &x)) {
        return false;
    }
    Window root = 0;
    int left = 0;
    int top = 0;
    unsigned w = 0;
    unsigned h = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(x.display, x.window, &root, &left, &top, &w, &h, &border, &depth) == 0) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

bool X11WaitForInput(SDL_Window* window, int milliseconds) {
    X11Window x;
    if (!Lookup(window, &x)) {
        return false;
    }
    // XPending flushes and reads what has come; read, it no longer shows
    // on the socket.
    if (XPending(x.display) == 0) {
        pollfd input = {ConnectionNumber(x.display), POLLIN, 0};
        poll(&input, 1, milliseconds);
    }
    return true;
}

} // namespace platform
