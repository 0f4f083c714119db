// The Win32 calls that every backend passes straight to its window system
// or to the shared icon table. Compiled into each backend, whose BackendWindowSystem() they
// call; calls a backend treats its own way (failures a test can switch on,
// the idle hook of the message loop) stay in that backend.
#include "platform/cp1250.h"
#include "platform/icon.h"
#include "platform/win32.h"
#include "platform/window_system.h"

#include <cstdint>

using platform::BackendWindowSystem;
using platform::NoteWindowCall;

namespace {
// Keeps the pointer's numeric value, so null is noted as 0 and the special HWND_TOPMOST as -1.
std::intptr_t Handle(const void* handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}
} // namespace

BOOL ShowWindow(HWND hwnd, int command) {
    NoteWindowCall("ShowWindow", {Handle(hwnd), command});
    return BackendWindowSystem().ShowWindow(hwnd, command);
}
BOOL SetForegroundWindow(HWND hwnd) {
    NoteWindowCall("SetForegroundWindow", {Handle(hwnd)});
    return BackendWindowSystem().SetForegroundWindow(hwnd);
}
HWND SetFocus(HWND hwnd) {
    NoteWindowCall("SetFocus", {Handle(hwnd)});
    return BackendWindowSystem().SetFocus(hwnd);
}
// A query leaves no note, unlike SetFocus; the same goes for the other Get calls here.
HWND GetFocus() {
    return BackendWindowSystem().Focus();
}

// Needs no window system. The edges are stored as given, without sorting, so a left of 10 with a
// right of 5 stays that way.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (rect == nullptr) {
        return FALSE;
    }
    *rect = {left, top, right, bottom};
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    // The note reads the rectangle's fields, so null skips it; the window system then answers null
    // with FALSE. It is taken before the call below, which widens the same rectangle in place, and
    // so shows the values the caller passed.
    if (rect != nullptr) {
        NoteWindowCall("AdjustWindowRect", {rect->left, rect->top, rect->right, rect->bottom,
                                            std::intptr_t{style}, menu});
    }
    return BackendWindowSystem().AdjustWindowRect(rect, style, menu);
}
LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    // The cast through DWORD keeps a style with its top bit set from being sign-extended: WS_POPUP
    // is noted as 0x80000000, not as a negative number, where std::intptr_t has 64 bits.
    NoteWindowCall("SetWindowLongA",
                   {Handle(hwnd), index, static_cast<std::intptr_t>(static_cast<DWORD>(value))});
    return BackendWindowSystem().SetWindowLong(hwnd, index, value);
}
LONG GetWindowLongA(HWND hwnd, int index) {
    return BackendWindowSystem().GetWindowLong(hwnd, index);
}
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // Noted before forwarding, because the window system sends messages from inside this call;
    // calls made by their handlers are noted after this one.
    NoteWindowCall("SetWindowPos",
                   {Handle(hwnd), Handle(insertAfter), x, y, cx, cy, std::intptr_t{flags}});
    return BackendWindowSystem().SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}
BOOL GetClientRect(HWND hwnd, RECT* rect) {
    return BackendWindowSystem().GetClientRect(hwnd, rect);
}
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    return BackendWindowSystem().GetWindowRect(hwnd, rect);
}
BOOL ClientToScreen(HWND hwnd, POINT* point) {
    return BackendWindowSystem().ClientToScreen(hwnd, point);
}

// The window system keeps titles as UTF-8, so the Windows-1250 bytes are converted here; a null
// text becomes an empty title.
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    return BackendWindowSystem().SetWindowText(hwnd,
                                               platform::Cp1250ToUtf8(text != nullptr ? text : ""));
}
// Reaches the same UTF-8 SetWindowText as the narrow call, but hands the text to its converter
// without a null check of its own.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    return BackendWindowSystem().SetWindowText(hwnd, platform::Utf8FromWide(text));
}

void DragAcceptFiles(HWND hwnd, BOOL accept) {
    BackendWindowSystem().DragAcceptFiles(hwnd, accept);
}
// The special index 0xFFFFFFFF and a null buffer pass through unchanged; telling the three uses
// apart is left to the window system.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size) {
    return BackendWindowSystem().DragQueryFile(drop, index, file, size);
}
void DragFinish(HDROP drop) {
    BackendWindowSystem().DragFinish(drop);
}

BOOL TranslateMessage(const MSG* msg) {
    return BackendWindowSystem().TranslateMessage(msg);
}
LRESULT DispatchMessageA(const MSG* msg) {
    return BackendWindowSystem().DispatchMessage(msg);
}
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return BackendWindowSystem().DefWindowProc(hwnd, message, wParam, lParam);
}
void PostQuitMessage(int exitCode) {
    BackendWindowSystem().PostQuitMessage(exitCode);
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    return platform::LoadProgramIcon(instance, name);
}
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    return platform::LoadStandardCursor(instance, name);
}
