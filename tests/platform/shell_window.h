// A window as the shell makes one, with a procedure that records what it is
// sent: shared by the tests of both display backends.
#pragma once

#include "platform/win32.h"

#include <vector>

namespace shell_window {

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

inline std::vector<Sent> g_sent;
// What the procedure answers to the screen-saver queries itself; -1 leaves
// them to DefWindowProcA.
inline LRESULT g_saverAnswer = -1;

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_sent.push_back({message, wParam, lParam});
    switch (message) {
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_SYSCOMMAND:
        if (((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) &&
            g_saverAnswer != -1) {
            return g_saverAnswer;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

inline const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(0x400000);

inline ATOM RegisterShellClass(const char* name = "DX") {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_CLASSDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = kInstance;
    wc.hIcon = LoadIconA(kInstance, MAKEINTRESOURCEA(32517));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    wc.hIconSm = LoadIconA(kInstance, MAKEINTRESOURCEA(101));
    return RegisterClassExA(&wc);
}

// The shell's window-mode sequence for a client area of width x height, in
// the registered class "DX".
inline HWND CreateShellWindow(int width, int height) {
    RECT rect;
    SetRect(&rect, 0, 0, width, height);
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    HWND hwnd = CreateWindowExA(0, "DX", "Quarzel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, w, h, nullptr, nullptr, kInstance, nullptr);
    if (hwnd == nullptr) {
        return nullptr;
    }
    SetWindowPos(hwnd, HWND_NOTOPMOST, rect.left + 20, rect.top + 30, w, h, SWP_SHOWWINDOW);
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    return hwnd;
}

} // namespace shell_window
