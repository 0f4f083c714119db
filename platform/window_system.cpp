#include "platform/window_system.h"

#include <algorithm>
#include <cctype>

namespace platform {
namespace {

bool IsIntResource(LPCSTR name) {
    return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
}

LPARAM PointParam(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)),
                      static_cast<WORD>(static_cast<std::int16_t>(y)));
}

// Win32 clamps the client size of a top-level window to non-negative.
RECT ClientFromOuter(int x, int y, int width, int height, const RECT& frame) {
    RECT r;
    r.left = x + frame.left;
    r.top = y + frame.top;
    r.right = std::max<LONG>(r.left, x + width - frame.right);
    r.bottom = std::max<LONG>(r.top, y + height - frame.bottom);
    return r;
}

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

} // namespace

std::string ClassKey(LPCSTR name) {
    if (name == nullptr) {
        return {};
    }
    if (IsIntResource(name)) {
        // Appended rather than concatenated: GCC 12 at -O3 warns falsely
        // (-Wrestrict) on a literal + std::string here.
        std::string key = "#";
        key += std::to_string(reinterpret_cast<std::uintptr_t>(name));
        return key;
    }
    std::string key(name);
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

// ---- Classes -------------------------------------------------------------

WindowSystem::ClassRecord* WindowSystem::FindClass(LPCSTR name, HINSTANCE instance) {
    const std::string key = ClassKey(name);
    for (ClassRecord& c : classes_) {
        const bool byAtom = IsIntResource(name) && reinterpret_cast<std::uintptr_t>(name) == c.atom;
        if ((byAtom || c.name == key) && c.wc.hInstance == instance) {
            return &c;
        }
    }
    return nullptr;
}

ATOM WindowSystem::RegisterClass(const WNDCLASSEXA* wc) {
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
    if (x == CW_USEDEFAULT) {
        const POINT p = display_.DefaultPosition();
        x = p.x;
        y = p.y;
    }
    if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
    }

    auto record = std::make_unique<WindowRecord>();
    WindowRecord& w = *record;
    w.hwnd = reinterpret_cast<HWND>(nextHandle_);
    nextHandle_ += 2;
    w.classKey = c->name;
    w.instance = instance;
    w.proc = c->wc.lpfnWndProc;
    const DWORD initialStyle = style;
    w.style = style & ~WS_VISIBLE; // shown below, as Win32 does after WM_CREATE
    w.exStyle = exStyle;
    w.title = title != nullptr ? title : "";
    w.frame = display_.FrameOf(w.style);
    w.client = ClientFromOuter(x, y, width, height, w.frame);
    w.icon = c->wc.hIcon;
    w.smallIcon = c->wc.hIconSm;
    if (!display_.CreateNative(w)) {
        return nullptr;
    }
    const HWND hwnd = w.hwnd;
    windows_.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(record));
    display_.IconNative(*Find(hwnd));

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
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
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
    Deactivate(hwnd);
    if (focus_ == hwnd) {
        focus_ = nullptr;
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    if ((w = Find(hwnd)) != nullptr) {
        display_.DestroyNative(*w);
        windows_.erase(reinterpret_cast<std::uintptr_t>(hwnd));
    }
    // Messages for a window that no longer exists can never be dispatched.
    std::erase_if(queue_, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
    if (active_ == hwnd) {
        active_ = nullptr;
    }
    CheckScreenSaver(false);
    return TRUE;
}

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
    focus_ = hwnd;
    if (Find(old) != nullptr) {
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    if (WindowRecord* w = Find(hwnd)) {
        display_.FocusNative(*w);
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
}

void WindowSystem::SendActivation(HWND hwnd, bool active, HWND other) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || (w->sentActive == active && w->sentMinimized == w->minimized)) {
        return;
    }
    w->sentActive = active;
    w->sentMinimized = w->minimized;
    const WORD state = active ? WA_ACTIVE : WA_INACTIVE;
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
        SendActivation(hwnd, true, nullptr);
        return;
    }
    const HWND old = active_;
    active_ = hwnd;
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
        SetFocusTo(hwnd);
    }
}

void WindowSystem::Deactivate(HWND hwnd) {
    if (active_ != hwnd || hwnd == nullptr) {
        return;
    }
    active_ = nullptr;
    SendActivation(hwnd, false, nullptr);
    if (focus_ == hwnd) {
        SetFocusTo(nullptr);
    }
    if (Find(hwnd) != nullptr) {
        SendMessage(hwnd, WM_ACTIVATEAPP, FALSE, 0);
    }
}

void WindowSystem::SendSize(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    const WPARAM kind = w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
    const LPARAM size = w->minimized ? 0
                                     : MAKELPARAM(static_cast<WORD>(w->ClientWidth()),
                                                  static_cast<WORD>(w->ClientHeight()));
    if (w->sizeSent && w->sentSizeKind == kind && w->sentSize == size) {
        return;
    }
    w->sizeSent = true;
    w->sentSizeKind = kind;
    w->sentSize = size;
    SendMessage(hwnd, WM_SIZE, kind, size);
}

void WindowSystem::SendMove(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || w->minimized) {
        return;
    }
    const LPARAM at = PointParam(w->client.left, w->client.top);
    if (w->moveSent && w->sentMove == at) {
        return;
    }
    w->moveSent = true;
    w->sentMove = at;
    SendMessage(hwnd, WM_MOVE, 0, at);
}

BOOL WindowSystem::AdjustWindowRect(RECT* rect, DWORD style, BOOL /*menu*/) {
    if (rect == nullptr) {
        return FALSE;
    }
    // No window of this program has a menu bar; the flag adds nothing.
    const RECT f = display_.FrameOf(style);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

LONG WindowSystem::SetWindowLong(HWND hwnd, int index, LONG value) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || (index != GWL_STYLE && index != GWL_EXSTYLE)) {
        return 0;
    }
    const WPARAM which = static_cast<WPARAM>(static_cast<std::intptr_t>(index));
    STYLESTRUCT change;
    change.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    change.styleNew = static_cast<DWORD>(value);
    SendMessage(hwnd, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&change));
    if ((w = Find(hwnd)) == nullptr) {
        return 0;
    }
    if (index == GWL_STYLE) {
        // Win32 keeps the client area where it is until the next
        // SetWindowPos; the frame around it follows the new style. WS_VISIBLE
        // set here marks the window visible without painting it yet.
        w->style = change.styleNew;
        w->frame = display_.FrameOf(w->style);
        display_.StyleNative(*w);
    } else {
        w->exStyle = change.styleNew;
    }
    SendMessage(hwnd, WM_STYLECHANGED, which, reinterpret_cast<LPARAM>(&change));
    return static_cast<LONG>(change.styleOld);
}

LONG WindowSystem::GetWindowLong(HWND hwnd, int index) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    if (index == GWL_STYLE) {
        return static_cast<LONG>(w->style);
    }
    if (index == GWL_EXSTYLE) {
        return static_cast<LONG>(w->exStyle);
    }
    return 0;
}

BOOL WindowSystem::SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                UINT flags) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
        const int outerLeft = w->client.left - w->frame.left;
        const int outerTop = w->client.top - w->frame.top;
        const int outerWidth = w->ClientWidth() + w->frame.left + w->frame.right;
        const int outerHeight = w->ClientHeight() + w->frame.top + w->frame.bottom;
        const bool move = (flags & SWP_NOMOVE) == 0;
        const bool size = (flags & SWP_NOSIZE) == 0;
        w->client = ClientFromOuter(move ? x : outerLeft, move ? y : outerTop,
                                    size ? cx : outerWidth, size ? cy : outerHeight, w->frame);
        display_.PlaceNative(*w);
    }
    if ((flags & SWP_NOZORDER) == 0 &&
        (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        display_.TopmostNative(*w, insertAfter == HWND_TOPMOST);
    }
    if ((flags & SWP_SHOWWINDOW) != 0 && !w->Visible()) {
        SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if ((w = Find(hwnd)) == nullptr) {
            return TRUE;
        }
        w->style |= WS_VISIBLE;
        display_.ShowNative(*w, ShowHow::Show);
    } else if ((flags & SWP_HIDEWINDOW) != 0 && w->Visible()) {
        SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if ((w = Find(hwnd)) == nullptr) {
            return TRUE;
        }
        w->style &= ~WS_VISIBLE;
        display_.ShowNative(*w, ShowHow::Hide);
        Deactivate(hwnd);
    }
    SendMove(hwnd);
    SendSize(hwnd);
    if ((w = Find(hwnd)) != nullptr && w->Visible() && (flags & SWP_NOACTIVATE) == 0) {
        Activate(hwnd);
    }
    return TRUE;
}

BOOL WindowSystem::GetClientRect(HWND hwnd, RECT* rect) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = {0, 0, w->ClientWidth(), w->ClientHeight()};
    return TRUE;
}

BOOL WindowSystem::GetWindowRect(HWND hwnd, RECT* rect) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = {w->client.left - w->frame.left, w->client.top - w->frame.top,
             w->client.right + w->frame.right, w->client.bottom + w->frame.bottom};
    return TRUE;
}

BOOL WindowSystem::ClientToScreen(HWND hwnd, POINT* point) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || point == nullptr) {
        return FALSE;
    }
    point->x += w->client.left;
    point->y += w->client.top;
    return TRUE;
}

BOOL WindowSystem::SetWindowText(HWND hwnd, LPCSTR text) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    w->title = text != nullptr ? text : "";
    display_.TitleNative(*w);
    return TRUE;
}

// ---- Dropped files -------------------------------------------------------

void WindowSystem::DragAcceptFiles(HWND hwnd, BOOL accept) {
    if (WindowRecord* w = Find(hwnd)) {
        w->exStyle = accept ? (w->exStyle | WS_EX_ACCEPTFILES) : (w->exStyle & ~WS_EX_ACCEPTFILES);
    }
}

void WindowSystem::OnDropFiles(HWND hwnd, std::vector<std::string> files) {
    const WindowRecord* w = Find(hwnd);
    if (w == nullptr || (w->exStyle & WS_EX_ACCEPTFILES) == 0 || files.empty()) {
        return;
    }
    const std::uintptr_t handle = nextDrop_++;
    drops_[handle] = std::move(files);
    PostMessage(hwnd, WM_DROPFILES, handle, 0);
}

UINT WindowSystem::DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size) {
    const auto it = drops_.find(reinterpret_cast<std::uintptr_t>(drop));
    if (it == drops_.end()) {
        return 0;
    }
    const std::vector<std::string>& files = it->second;
    if (index == 0xFFFFFFFFu) {
        return static_cast<UINT>(files.size());
    }
    if (index >= files.size()) {
        return 0;
    }
    const std::string& name = files[index];
    if (file == nullptr) {
        return static_cast<UINT>(name.size());
    }
    if (size == 0) {
        return 0;
    }
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    name.copy(file, copied);
    file[copied] = '\0';
    return static_cast<UINT>(copied);
}

void WindowSystem::DragFinish(HDROP drop) {
    drops_.erase(reinterpret_cast<std::uintptr_t>(drop));
}

// ---- Messages ------------------------------------------------------------

MSG WindowSystem::MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = display_.Milliseconds();
    m.pt = display_.CursorPosition();
    return m;
}

BOOL WindowSystem::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd != nullptr && Find(hwnd) == nullptr) {
        return FALSE;
    }
    queue_.push_back(MakeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

LRESULT WindowSystem::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    return w->proc(hwnd, message, wParam, lParam);
}

void WindowSystem::PostQuitMessage(int exitCode) {
    // WM_QUIT is not queued: Win32 hands it out once nothing else is waiting.
    quitPending_ = true;
    quitCode_ = exitCode;
}

BOOL WindowSystem::PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                               UINT removeFlags) {
    if (msg == nullptr) {
        return FALSE;
    }
    display_.Pump();
    CheckScreenSaver(true);

    const bool allMessages = filterMin == 0 && filterMax == 0;
    auto inRange = [&](UINT m) { return allMessages || (m >= filterMin && m <= filterMax); };
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
    auto forWindow = [&](HWND h) {
        return hwnd == nullptr || (hwnd == threadOnly ? h == nullptr : h == hwnd);
    };
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (inRange(it->message) && forWindow(it->hwnd)) {
            *msg = *it;
            if ((removeFlags & PM_REMOVE) != 0) {
                queue_.erase(it);
            }
            return TRUE;
        }
    }
    if (quitPending_ && inRange(WM_QUIT)) {
        *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0);
        if ((removeFlags & PM_REMOVE) != 0) {
            quitPending_ = false;
        }
        return TRUE;
    }
    return FALSE;
}

BOOL WindowSystem::TranslateMessage(const MSG* msg) {
    if (msg == nullptr) {
        return FALSE;
    }
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) {
        return (m == WM_KEYUP || m == WM_SYSKEYUP) ? TRUE : FALSE;
    }
    const int vk = static_cast<int>(msg->wParam & 0xFF);
    int ch = CharacterOf(vk, keyboard_.ShiftHeld());
    if (keyboard_.CtrlHeld() && !keyboard_.AltHeld() && vk >= 'A' && vk <= 'Z') {
        ch = vk - 'A' + 1; // Ctrl+letter types a control character
    }
    if (ch != 0 && Find(msg->hwnd) != nullptr) {
        // The character comes next, ahead of anything queued after the key.
        queue_.push_front(MakeMessage(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                                      static_cast<WPARAM>(ch), msg->lParam));
    }
    return TRUE;
}

LRESULT WindowSystem::DispatchMessage(const MSG* msg) {
    if (msg == nullptr || Find(msg->hwnd) == nullptr) {
        return 0;
    }
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WindowSystem::DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window; context code bit 29 says Alt is held.
        if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & (1 << 29)) != 0) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are the system's own.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
            saverDefaulted_ = true; // default processing lets it start
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- Display events ------------------------------------------------------

WPARAM WindowSystem::MouseKeyFlags() const {
    WPARAM flags = 0;
    if (mouseDown_[0]) {
        flags |= MK_LBUTTON;
    }
    if (mouseDown_[1]) {
        flags |= MK_RBUTTON;
    }
    if (mouseDown_[2]) {
        flags |= MK_MBUTTON;
    }
    if (keyboard_.ShiftHeld()) {
        flags |= MK_SHIFT;
    }
    if (keyboard_.CtrlHeld()) {
        flags |= MK_CONTROL;
    }
    return flags;
}

void WindowSystem::OnKey(HWND hwnd, int vk, int sidedVk, bool down, bool repeat) {
    const KeyMessage m = keyboard_.Transition(vk, down, repeat, sidedVk);
    if (Find(hwnd) != nullptr) {
        PostMessage(hwnd, m.message, m.wParam, m.lParam);
    }
}

void WindowSystem::OnMouseButton(HWND hwnd, int button, bool down, POINT client) {
    if (button < 0 || button > 2) {
        return;
    }
    mouseDown_[button] = down;
    static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    PostMessage(hwnd, down ? kDown[button] : kUp[button], MouseKeyFlags(),
                PointParam(client.x, client.y));
}

void WindowSystem::OnMouseMove(HWND hwnd, POINT client) {
    if (Find(hwnd) == nullptr) {
        return;
    }
    // Win32 keeps only the latest position of a run of mouse moves.
    if (!queue_.empty() && queue_.back().message == WM_MOUSEMOVE && queue_.back().hwnd == hwnd) {
        queue_.pop_back();
    }
    PostMessage(hwnd, WM_MOUSEMOVE, MouseKeyFlags(), PointParam(client.x, client.y));
}

void WindowSystem::OnMouseWheel(HWND hwnd, int delta, POINT screen) {
    PostMessage(hwnd, WM_MOUSEWHEEL,
                MAKEWPARAM(static_cast<WORD>(MouseKeyFlags()),
                           static_cast<WORD>(static_cast<std::int16_t>(delta))),
                PointParam(screen.x, screen.y));
}

void WindowSystem::OnMoved(HWND hwnd, int clientLeft, int clientTop) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    const int width = w->ClientWidth();
    const int height = w->ClientHeight();
    w->client = {clientLeft, clientTop, clientLeft + width, clientTop + height};
    SendMove(hwnd);
}

void WindowSystem::OnResized(HWND hwnd, int clientWidth, int clientHeight) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    w->client.right = w->client.left + std::max(0, clientWidth);
    w->client.bottom = w->client.top + std::max(0, clientHeight);
    SendSize(hwnd);
}

void WindowSystem::OnMinimized(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || w->minimized) {
        return;
    }
    w->minimized = true;
    SendSize(hwnd);
    Deactivate(hwnd);
    SendActivation(hwnd, false, nullptr);
}

void WindowSystem::OnRestored(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || !w->minimized) {
        return;
    }
    w->minimized = false;
    SendSize(hwnd);
    Activate(hwnd);
}

void WindowSystem::OnFocus(HWND hwnd, bool gained) {
    if (Find(hwnd) == nullptr) {
        return;
    }
    if (gained) {
        Activate(hwnd);
    } else {
        Deactivate(hwnd);
    }
}

void WindowSystem::OnCloseRequest(HWND hwnd) {
    // The close box is a system command; default processing makes it WM_CLOSE.
    SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ---- Screen saver --------------------------------------------------------

LRESULT WindowSystem::QueryScreenSaver(WPARAM command) {
    HWND target = Find(active_) != nullptr && Find(active_)->Visible() ? active_ : nullptr;
    if (target == nullptr) {
        for (auto& [id, w] : windows_) {
            if (w->Visible()) {
                target = w->hwnd;
            }
        }
    }
    const int slot = (command & 0xFFF0) == SC_MONITORPOWER ? 1 : 0;
    bool allowed[2] = {saverAllowed_[0], saverAllowed_[1]};
    if (target == nullptr) {
        allowed[slot] = true;
        lastSaverAnswer_ = 0;
    } else {
        saverDefaulted_ = false;
        lastSaverAnswer_ = SendMessage(target, WM_SYSCOMMAND, command, 0);
        allowed[slot] = saverDefaulted_;
    }
    UpdateScreenSaver(allowed);
    return lastSaverAnswer_;
}

void WindowSystem::UpdateScreenSaver(bool allowed[2]) {
    saverAllowed_[0] = allowed[0];
    saverAllowed_[1] = allowed[1];
    const bool value = ScreenSaverAllowed();
    if (!saverApplied_ || saverAppliedValue_ != value) {
        saverApplied_ = true;
        saverAppliedValue_ = value;
        display_.ScreenSaverNative(value);
    }
}

void WindowSystem::CheckScreenSaver(bool mayAsk) {
    bool anyShown = false;
    for (auto& [id, w] : windows_) {
        anyShown = anyShown || w->Visible();
    }
    if (!anyShown) {
        bool allowed[2] = {true, true};
        saverQueried_ = false;
        UpdateScreenSaver(allowed);
        return;
    }
    if (!mayAsk) {
        return;
    }
    // Win32 asks when the idle time runs out; asking once a second keeps
    // the answer current for a display that only knows on or off.
    const DWORD now = display_.Milliseconds();
    if (saverQueried_ && static_cast<DWORD>(now - lastSaverQuery_) < 1000) {
        return;
    }
    saverQueried_ = true;
    lastSaverQuery_ = now;
    QueryScreenSaver(SC_SCREENSAVE);
    QueryScreenSaver(SC_MONITORPOWER);
}

} // namespace platform
