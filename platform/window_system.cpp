// The window system's classes and windows: registering classes, making,
// showing and destroying windows, activation and focus.
#include "platform/window_system.h"

#include "platform/ascii.h"

#include "platform/cp1250.h"

#include <algorithm>

namespace platform {
namespace {

// Win32 passes an atom as a pointer whose value fits in 16 bits. Null passes this test as well, so
// ClassKey checks for null first.
bool IsIntResource(LPCSTR name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

} // namespace

// Each coordinate is cut to a signed 16-bit word, x low and y high: (-5, 10) becomes 0x000AFFFB.
// Readers must sign-extend both halves.
LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)),
                      static_cast<WORD>(static_cast<std::int16_t>(y)));
}

RECT ClientFromOuter(int x, int y, int width, int height, const RECT& frame) {
    RECT r;
    r.left = x + frame.left;
    r.top = y + frame.top;
    // With x 100, width 640 and frame sides of 8, the client runs from 108 to 732. With width 10
    // the right edge would be 102, left of the left edge, so it is raised to 108 and the client is
    // empty.
    r.right = std::max<LONG>(r.left, x + width - frame.right);
    r.bottom = std::max<LONG>(r.top, y + height - frame.bottom);
    return r;
}

std::string ClassKey(LPCSTR name) {
    if (name == nullptr) {
        return {};
    }
    if (IsIntResource(name)) {
        // Appended rather than concatenated: GCC 12 at -O3 warns falsely
        // (-Wrestrict) on a literal + std::string here.
        std::string key = "#";
        // Atom 0xC000 gives the key "#49152".
        key += std::to_string(reinterpret_cast<std::uintptr_t>(name));
        return key;
    }
    return AsciiLowerCopy(name);
}

// ---- Classes -------------------------------------------------------------

WindowSystem::ClassRecord* WindowSystem::FindClass(LPCSTR name, HINSTANCE instance) {
    const std::string key = ClassKey(name);
    for (ClassRecord& c : classes_) {
        // A stored record has its text name as key, so a class looked up by atom has to be matched
        // on the number. The instance must agree as well, which lets two modules register the same
        // name.
        const bool byAtom = IsIntResource(name) && reinterpret_cast<std::uintptr_t>(name) == c.atom;
        if ((byAtom || c.name == key) && c.wc.hInstance == instance) {
            // The pointer leads into a vector and holds only until a class is registered or
            // unregistered, so use it before running any window procedure.
            return &c;
        }
    }
    return nullptr;
}

ATOM WindowSystem::RegisterClass(const WNDCLASSEXA* wc) {
    // The integer test must precede the look at the first character, because an atom is not an
    // address that can be read.
    if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXA) || wc->lpfnWndProc == nullptr ||
        wc->lpszClassName == nullptr || IsIntResource(wc->lpszClassName) ||
        wc->lpszClassName[0] == '\0') {
        return 0;
    }
    if (FindClass(wc->lpszClassName, wc->hInstance) != nullptr) {
        return 0; // ERROR_CLASS_ALREADY_EXISTS
    }
    ClassRecord c;
    c.wc = *wc;
    c.name = ClassKey(wc->lpszClassName);
    c.wc.lpszClassName = nullptr; // the caller's string need not outlive the call
    c.wc.lpszMenuName = nullptr;
    c.atom = nextAtom_++;
    classes_.push_back(c);
    return c.atom;
}

BOOL WindowSystem::UnregisterClass(LPCSTR className, HINSTANCE instance) {
    ClassRecord* c = FindClass(className, instance);
    if (c == nullptr) {
        return FALSE; // ERROR_CLASS_DOES_NOT_EXIST
    }
    // Windows are matched by key and instance, the same pair that identifies a class, so another
    // module's windows of that name do not block this.
    for (const auto& [id, w] : windows_) {
        if (w->classKey == c->name && w->instance == instance) {
            return FALSE; // ERROR_CLASS_HAS_WINDOWS
        }
    }
    classes_.erase(classes_.begin() + (c - classes_.data()));
    return TRUE;
}

// ---- Windows -------------------------------------------------------------

WindowRecord* WindowSystem::Find(HWND hwnd) {
    auto it = windows_.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == windows_.end() ? nullptr : it->second.get();
}

const std::vector<WindowRecord*> WindowSystem::Windows() {
    std::vector<WindowRecord*> out;
    for (auto& [id, w] : windows_) {
        out.push_back(w.get());
    }
    return out;
}

HWND WindowSystem::InputTarget() {
    if (Find(active_) != nullptr) {
        return active_;
    }
    HWND shown = nullptr;
    HWND any = nullptr;
    for (auto& [id, w] : windows_) { // ascending handles: newest last
        any = w->hwnd;
        if (w->Visible()) {
            shown = w->hwnd;
        }
    }
    return shown != nullptr ? shown : any;
}

HWND WindowSystem::CreateWindow(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x,
                                int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, void* param) {
    ClassRecord* c = FindClass(className, instance);
    if (c == nullptr) {
        return nullptr; // ERROR_CANNOT_FIND_WND_CLASS
    }
    // x alone decides; a y passed along with CW_USEDEFAULT is ignored. Width does the same for
    // height below.
    if (x == CW_USEDEFAULT) {
        const POINT p = display_.DefaultPosition();
        x = p.x;
        y = p.y;
    }
    if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }

    // The record is on the heap so that its address, which the backend sees in CreateNative, stays
    // the same when ownership moves into windows_.
    auto record = std::make_unique<WindowRecord>();
    WindowRecord& w = *record;
    w.hwnd = reinterpret_cast<HWND>(nextHandle_);
    // Handles only grow, even after a failed creation. A stale handle therefore does not come to
    // mean a newer window, and map order is creation order.
    nextHandle_ += 2;
    w.classKey = c->name;
    w.instance = instance;
    w.proc = c->wc.lpfnWndProc;
    // Kept because w.style loses WS_VISIBLE; the full style is still needed for CREATESTRUCT and
    // to decide on showing at the end.
    const DWORD initialStyle = style;
    w.style = style & ~WS_VISIBLE; // shown below, as Win32 does after WM_CREATE
    w.exStyle = exStyle;
    w.title = Cp1250ToUtf8(title != nullptr ? title : "");
    w.frame = display_.FrameOf(w.style);
    w.client = ClientFromOuter(x, y, width, height, w.frame);
    w.icon = c->wc.hIcon;
    w.smallIcon = c->wc.hIconSm;
    if (!display_.CreateNative(w)) {
        return nullptr;
    }
    const HWND hwnd = w.hwnd;
    // Must happen before WM_CREATE: SendMessage finds the procedure through windows_ and would
    // return 0 without calling it.
    windows_.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(record));
    display_.IconNative(*Find(hwnd));

    // This lives on the stack, so the procedure may use it only during WM_CREATE. Position and
    // size are the resolved ones, not CW_USEDEFAULT.
    CREATESTRUCTA cs = {};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(initialStyle);
    cs.lpszName = title;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // An answer of -1 refuses the window, which then goes through the normal destruction,
    // WM_DESTROY included.
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may have destroyed the window while handling WM_CREATE. The final return
    // checks again, because size, move and show messages run it too.
    if (Find(hwnd) == nullptr) {
        return nullptr;
    }
    SendSize(hwnd);
    SendMove(hwnd);
    if ((initialStyle & WS_VISIBLE) != 0) {
        ShowWindow(hwnd, SW_SHOW);
    }
    return Find(hwnd) != nullptr ? hwnd : nullptr;
}

BOOL WindowSystem::DestroyWindow(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE; // ERROR_INVALID_WINDOW_HANDLE
    }
    // A procedure that calls DestroyWindow again from one of the messages below gets TRUE here
    // instead of recursing.
    if (w->destroying) {
        return TRUE;
    }
    w->destroying = true;
    if (w->Visible()) {
        SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if ((w = Find(hwnd)) != nullptr) {
            w->style &= ~WS_VISIBLE;
            display_.ShowNative(*w, ShowHow::Hide);
        }
    }
    // Done before WM_DESTROY, so the loss of activation and focus reaches the procedure ahead of
    // the teardown messages.
    Deactivate(hwnd);
    if (focus_ == hwnd) {
        focus_ = nullptr;
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    // The record has to outlive both messages, or SendMessage could not find the procedure for
    // them.
    if ((w = Find(hwnd)) != nullptr) {
        display_.DestroyNative(*w);
        windows_.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    }
    // Messages for a window that no longer exists can never be dispatched.
    std::erase_if(queue_, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    // A handler may have made the window active again after Deactivate, so the handle is cleared
    // once more.
    if (active_ == hwnd) {
        active_ = nullptr;
    }
    // With false no procedure is asked during the teardown; this call only allows the screen saver
    // again when no shown window is left.
    CheckScreenSaver(false);
    return TRUE;
}

// The result tells whether the window was visible before, not whether the call worked.
BOOL WindowSystem::ShowWindow(HWND hwnd, int command) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    const BOOL wasVisible = w->Visible() ? TRUE : FALSE;
    if (command == SW_HIDE) {
        if (wasVisible) {
            SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
            if ((w = Find(hwnd)) != nullptr) {
                w->style &= ~WS_VISIBLE;
                display_.ShowNative(*w, ShowHow::Hide);
            }
            Deactivate(hwnd);
        }
        return wasVisible;
    }

    if (!wasVisible) {
        SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if ((w = Find(hwnd)) == nullptr) {
            return wasVisible;
        }
        // Set after WM_SHOWWINDOW, so the procedure still sees the old visibility while handling
        // it. The record was looked up again because that handler may destroy the window.
        w->style |= WS_VISIBLE;
        display_.ShowNative(*w, ShowHow::Show);
    }

    switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        if (!w->minimized) {
            w->minimized = true;
            display_.ShowNative(*w, ShowHow::Minimize);
            SendSize(hwnd);
        }
        if (command == SW_MINIMIZE) {
            Deactivate(hwnd);
            // Deactivate says nothing to a window that was not active; the
            // minimised flag must reach it anyway.
            SendActivation(hwnd, false, nullptr);
        } else {
            // The window becomes active but gets no keyboard focus, since Activate skips that for
            // a minimised one.
            Activate(hwnd);
        }
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        if (w->minimized) {
            w->minimized = false;
            display_.ShowNative(*w, ShowHow::Restore);
            SendSize(hwnd);
        }
        Activate(hwnd);
        break;
    case SW_SHOWNOACTIVATE:
        break;
    default: // SW_SHOW, SW_SHOWMAXIMIZED and the rest show and activate
        Activate(hwnd);
        break;
    }
    return wasVisible;
}

BOOL WindowSystem::SetForegroundWindow(HWND hwnd) {
    if (Find(hwnd) == nullptr) {
        return FALSE;
    }
    Activate(hwnd);
    return TRUE;
}

HWND WindowSystem::SetFocus(HWND hwnd) {
    const HWND previous = focus_;
    if (hwnd == nullptr) {
        SetFocusTo(nullptr);
        return previous;
    }
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return nullptr; // ERROR_INVALID_WINDOW_HANDLE
    }
    // Activate usually sets the focus too, and the call below then does nothing. For a minimised
    // or already active window that call is what moves the focus.
    if (active_ != hwnd) {
        Activate(hwnd); // a top-level window takes the focus by becoming active
    }
    SetFocusTo(hwnd);
    return previous;
}

void WindowSystem::SetFocusTo(HWND hwnd) {
    if (focus_ == hwnd) {
        return;
    }
    const HWND old = focus_;
    // Changed before any message goes out, so a handler that sets the focus to the same window
    // again returns early.
    focus_ = hwnd;
    if (Find(old) != nullptr) {
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    // Looked up only now, because the WM_KILLFOCUS handler may have destroyed the window.
    if (WindowRecord* w = Find(hwnd)) {
        display_.FocusNative(*w);
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
}

void WindowSystem::SendActivation(HWND hwnd, bool active, HWND other) {
    WindowRecord* w = Find(hwnd);
    // Activity and the minimised flag count as one state, and a message goes out if either differs
    // from what was last sent.
    if (w == nullptr || (w->sentActive == active && w->sentMinimized == w->minimized)) {
        return;
    }
    w->sentActive = active;
    w->sentMinimized = w->minimized;
    const WORD state = active ? WA_ACTIVE : WA_INACTIVE;
    // The low word holds the activity and the high word the minimised flag: inactive and minimised
    // is 0x00010000.
    SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(state, w->minimized ? 1 : 0),
                reinterpret_cast<LPARAM>(other));
}

void WindowSystem::Activate(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    display_.ActivateNative(*w);
    if (active_ == hwnd) {
        // Nothing is sent unless the minimised flag has changed since the last WM_ACTIVATE.
        SendActivation(hwnd, true, nullptr);
        return;
    }
    const HWND old = active_;
    active_ = hwnd;
    // If another window was active, activation just moves inside the program: the old window is
    // told first and loses the focus. WM_ACTIVATEAPP is sent only when none was active before.
    if (Find(old) != nullptr) {
        SendActivation(old, false, hwnd);
        if (focus_ == old) {
            SetFocusTo(nullptr);
        }
    } else {
        SendMessage(hwnd, WM_ACTIVATEAPP, TRUE, 0);
    }
    SendActivation(hwnd, true, old);
    // DefWindowProc's answer to WM_ACTIVATE: the keyboard focus follows the
    // active window unless it is minimised.
    if ((w = Find(hwnd)) != nullptr && !w->minimized && active_ == hwnd) {
        // The condition looks everything up afresh because the handlers above may have destroyed
        // or minimised the window or activated another.
        SetFocusTo(hwnd);
    }
}

void WindowSystem::Deactivate(HWND hwnd) {
    // The null test matters when nothing is active, as active_ would then equal a null argument.
    if (active_ != hwnd || hwnd == nullptr) {
        return;
    }
    // Cleared before the messages, so a nested Deactivate for the same window returns at once.
    active_ = nullptr;
    SendActivation(hwnd, false, nullptr);
    if (focus_ == hwnd) {
        SetFocusTo(nullptr);
    }
    if (Find(hwnd) != nullptr) {
        SendMessage(hwnd, WM_ACTIVATEAPP, FALSE, 0);
    }
}

} // namespace platform
