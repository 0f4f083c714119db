// The window procedure: key and mouse-button table, activity flag, new
// client sizes for the projection, the close request and the screen saver.
#include "app/globals.h"
#include "app/shell.h"
#include "viewer/viewer_scene.h"

#include <cstdint>
#include <string>

namespace {

void SetKey(WPARAM vk, BYTE down) {
    // Virtual-key codes are below 256; anything else would write past the table.
    if (vk < sizeof g_keys)
        g_keys[vk] = down;
}

} // namespace

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // Also sent from inside window creation and teardown, when no scene exists.
        if (g_scene)
            SetProjection(LOWORD(static_cast<std::uintptr_t>(lParam)),
                          HIWORD(static_cast<std::uintptr_t>(lParam)));
        return 0;
    case WM_ACTIVATE:
        // The high word is the minimised flag; losing the focus alone keeps drawing.
        g_active = HIWORD(wParam) == 0 ? 1 : 0;
        return 0;
    case WM_CLOSE:
        // The loop ends on WM_QUIT and takes everything down in order.
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        SetKey(wParam, 1);
        return 0;
    case WM_KEYUP:
        SetKey(wParam, 0);
        return 0;
    case WM_SYSCOMMAND:
        // Compared whole: the low four bits of these two are not masked.
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER)
            return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    case WM_LBUTTONDOWN:
        g_keys[VK_LBUTTON] = 1;
        return 0;
    case WM_LBUTTONUP:
        g_keys[VK_LBUTTON] = 0;
        return 0;
    case WM_RBUTTONDOWN:
        g_keys[VK_RBUTTON] = 1;
        return 0;
    case WM_RBUTTONUP:
        g_keys[VK_RBUTTON] = 0;
        return 0;
    case WM_MOUSEWHEEL:
        // The high word is the signed motion; the camera reads the sum.
        g_wheel += static_cast<std::int16_t>(HIWORD(wParam));
        return 0;
    case WM_DROPFILES: {
        // The main loop opens it between frames; of several files dropped
        // together the first is shown.
        const HDROP drop = reinterpret_cast<HDROP>(wParam);
        const UINT length = DragQueryFileA(drop, 0, nullptr, 0);
        if (length > 0) {
            std::string path(length, '\0');
            DragQueryFileA(drop, 0, path.data(), length + 1);
            g_droppedFile = std::move(path);
        }
        DragFinish(drop);
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}
