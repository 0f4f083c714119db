#include "app/globals.h"
#include "viewer/viewer_scene.h"

#include <algorithm>

namespace {

constexpr float kResetDistance = 5.0f;
constexpr float kNormalRate = 25.0f;
constexpr float kSlowRate = 5.0f;
constexpr float kRateScale = 0.2f;       // 5 units per second, 1 with Shift
constexpr float kDegreesPerPixel = 0.1f; // mouse motion, with or without Shift
constexpr float kKeyTurnFactor = 3.0f;   // 15 degrees per second, 3 with Shift
constexpr float kPitchLimit = 90.0f;

bool Inside(POINT p, const RECT& r) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

POINT CursorRestPoint() {
    const POINT half = {g_width / 2, g_height / 2};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!g_hwnd || !GetMonitorInfoA(MonitorFromWindow(g_hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return half;
    const RECT& screen = monitor.rcMonitor;
    if (Inside(half, screen))
        return half;
    // Off the screen the cursor would stop at its edge, and the camera
    // would read that as motion every frame. A fullscreen window covers
    // the screen, which shows the mode the display really has.
    RECT shown = screen;
    if (!g_fullscreen) {
        RECT client = {};
        POINT origin = {0, 0};
        GetClientRect(g_hwnd, &client);
        ClientToScreen(g_hwnd, &origin);
        const RECT onScreen = {std::max(origin.x, screen.left), std::max(origin.y, screen.top),
                               std::min(origin.x + client.right, screen.right),
                               std::min(origin.y + client.bottom, screen.bottom)};
        if (onScreen.right > onScreen.left && onScreen.bottom > onScreen.top)
            shown = onScreen;
    }
    return {shown.left + (shown.right - shown.left) / 2,
            shown.top + (shown.bottom - shown.top) / 2};
}

void ViewerScene::UpdateCamera() {
    if (g_keys[BYTE('R')]) {
        pitch = 0;
        yaw = 0;
        distance = kResetDistance;
        g_keys[BYTE('R')] = 0;
    }
    float speed = frameTime * (g_keys[VK_SHIFT] ? kSlowRate : kNormalRate) * kRateScale;

    if (g_keys[VK_UP] || g_keys[VK_LBUTTON])
        distance -= speed;
    if (g_keys[VK_DOWN] || g_keys[VK_RBUTTON])
        distance += speed;
    if (!(distance >= 0))
        distance = 0;

    // The mouse is read as motion away from a rest point that the cursor is
    // put back to every frame, while the window has the input focus. In the
    // frame the focus comes back the cursor is only put back: its way over
    // the desktop is no motion of the camera's.
    float mouseYaw = 0;
    float mousePitch = 0;
    const bool focused = GetFocus() == g_hwnd;
    if (focused) {
        GetCursorPos(&cursor);
        if (cursorHeld) {
            mouseYaw = static_cast<float>(cursor.x - cursorRest.x) * kDegreesPerPixel;
            mousePitch = static_cast<float>(cursor.y - cursorRest.y) * kDegreesPerPixel;
        }
        cursorRest = CursorRestPoint();
        SetCursorPos(cursorRest.x, cursorRest.y);
    }
    cursorHeld = focused;

    float pitchChange = mousePitch;
    if (g_keys[VK_NEXT])
        pitchChange = kKeyTurnFactor * speed;
    else if (g_keys[VK_PRIOR])
        pitchChange = -kKeyTurnFactor * speed;
    float yawChange = mouseYaw;
    if (g_keys[VK_RIGHT])
        yawChange = kKeyTurnFactor * speed;
    else if (g_keys[VK_LEFT])
        yawChange = -kKeyTurnFactor * speed;

    pitch += pitchChange;
    yaw += yawChange;
    if (pitch > kPitchLimit)
        pitch = kPitchLimit;
    if (pitch < -kPitchLimit)
        pitch = -kPitchLimit;
}
