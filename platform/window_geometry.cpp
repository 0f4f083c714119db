// Where windows are and what they look like: styles, position and size,
// rectangles, titles, and the messages that tell a window it moved.
#include "platform/window_system.h"

#include <algorithm>
#include <utility>

namespace platform {

// Sends WM_SIZE only when the kind or the size differs from what the window was last told, so
// callers may use it after a change without checking. The first call for a window that is found
// sends, as sizeSent is still false.
void WindowSystem::SendSize(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    const WPARAM kind = w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
    // Width goes in the low word and height in the high one: 800 by 600 gives 0x02580320. A
    // minimized window reports 0 for both.
    const LPARAM size = w->minimized ? 0
                                     : MAKELPARAM(static_cast<WORD>(w->ClientWidth()),
                                                  static_cast<WORD>(w->ClientHeight()));
    if (w->sizeSent && w->sentSizeKind == kind && w->sentSize == size) {
        return;
    }
    // Recorded before sending: the handler may change the size and come back here, which must
    // compare with this size, or destroy the window, after which w must not be touched.
    w->sizeSent = true;
    w->sentSizeKind = kind;
    w->sentSize = size;
    SendMessage(hwnd, WM_SIZE, kind, size);
}

// Reports the corner of the client area, not of the frame. A minimized window is told nothing and
// keeps its last sent position, so coming back to the same place sends no message.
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

// Returns the style held before the call. A result of 0 is ambiguous: no such window, an index
// other than the two styles, or an old value of 0.
LONG WindowSystem::SetWindowLong(HWND hwnd, int index, LONG value) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || (index != GWL_STYLE && index != GWL_EXSTYLE)) {
        return 0;
    }
    const WPARAM which = static_cast<WPARAM>(static_cast<std::intptr_t>(index));
    STYLESTRUCT change;
    change.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    change.styleNew = static_cast<DWORD>(value);
    // The handler gets a pointer to this local struct and may alter styleNew, so the code below
    // stores change.styleNew rather than value.
    SendMessage(hwnd, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&change));
    // Handlers can destroy the window, so the record is looked up again after a message before it
    // is used.
    if ((w = Find(hwnd)) == nullptr) {
        return 0;
    }
    if (index == GWL_STYLE) {
        // Win32 keeps the client area where it is until the next
        // SetWindowPos; the frame around it follows the new style. WS_VISIBLE
        // set here marks the window visible without painting it yet.
        w->style = change.styleNew;
        // With the client area fixed, a new frame moves the outer rectangle: a top border going
        // from 24 to 0 lowers the top that GetWindowRect gives by 24.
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

// Changes placement, then topmost state, then visibility, and only afterwards sends the move and
// size messages and activates the window.
BOOL WindowSystem::SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                UINT flags) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    // The arguments describe the outer rectangle while the record holds the client area. Whatever
    // a flag leaves out is filled in from the current outer rectangle: a client left of 104 with a
    // border of 4 stands in as 100.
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
    // Only the two topmost values act; HWND_TOP or another window's handle leaves the stacking
    // order as it is.
    if ((flags & SWP_NOZORDER) == 0 &&
        (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        display_.TopmostNative(*w, insertAfter == HWND_TOPMOST);
    }
    if ((flags & SWP_SHOWWINDOW) != 0 && !w->Visible()) {
        // Sent while the style still lacks WS_VISIBLE, so a handler that asks sees the state
        // before the change. If it destroys the window, the call still returns TRUE.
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
    // Both look the window up themselves, so a handler that destroys it during the first is
    // harmless to the second. Neither repeats a value already sent.
    SendMove(hwnd);
    SendSize(hwnd);
    // Activation comes last and also applies to a window that was visible before, unless
    // SWP_NOACTIVATE is given.
    if ((w = Find(hwnd)) != nullptr && w->Visible() && (flags & SWP_NOACTIVATE) == 0) {
        Activate(hwnd);
    }
    return TRUE;
}

// The origin is always 0, 0, so right and bottom are the width and height; ClientToScreen supplies
// the offset to the screen.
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

BOOL WindowSystem::SetWindowText(HWND hwnd, std::string utf8) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return FALSE;
    }
    w->title = std::move(utf8);
    display_.TitleNative(*w);
    return TRUE;
}

} // namespace platform
