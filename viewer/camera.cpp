#include "app/globals.h"
#include "viewer/viewer_scene.h"

#include <algorithm>

namespace {

constexpr float kNormalRate = 25.0f;
constexpr float kSlowRate = 5.0f;
constexpr float kRateScale = 0.2f;       // 5 units per second, 1 with Shift
constexpr float kDegreesPerPixel = 0.1f; // mouse motion, with or without Shift
constexpr float kKeyTurnFactor = 3.0f;   // 15 degrees per second, 3 with Shift
constexpr float kPitchLimit = 90.0f;
// One notch of the wheel moves as far as Up or Down held for a tenth of a
// second: 0.5 units, 0.1 with Shift, whatever the frame rate.
constexpr float kWheelNotchSeconds = 0.1f;

} // namespace

POINT CursorRestPoint() {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!g_hwnd || !GetMonitorInfoA(MonitorFromWindow(g_hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return {g_width / 2, g_height / 2};
    // The middle of what is shown of the window: wherever the window manager
    // or the user put it, the cursor stays over it, so its buttons reach the
    // window. A point off the screen would stop at the screen's edge and be
    // read as motion every frame. Clipped to the screen, a fullscreen window
    // that covers it gives the middle of the mode the display really has.
    const RECT& screen = monitor.rcMonitor;
    RECT client = {};
    POINT origin = {0, 0};
    GetClientRect(g_hwnd, &client);
    ClientToScreen(g_hwnd, &origin);
    RECT shown = {std::max(origin.x, screen.left), std::max(origin.y, screen.top),
                  std::min(origin.x + client.right, screen.right),
                  std::min(origin.y + client.bottom, screen.bottom)};
    if (shown.right <= shown.left || shown.bottom <= shown.top)
        shown = screen;
    return {shown.left + (shown.right - shown.left) / 2,
            shown.top + (shown.bottom - shown.top) / 2};
}

void ViewerScene::ResetCamera(float startPitch, float startYaw) {
    pitch = startPitch;
    yaw = startYaw;
    distance = kStartDistance;
}

void ViewerScene::UpdateCamera() {
    if (g_keys[BYTE('R')]) {
        ResetCamera();
        g_keys[BYTE('R')] = 0;
    }
    float speed = frameTime * (g_keys[VK_SHIFT] ? kSlowRate : kNormalRate) * kRateScale;

    if (g_keys[VK_UP] || g_keys[VK_LBUTTON])
        distance -= speed;
    if (g_keys[VK_DOWN] || g_keys[VK_RBUTTON])
        distance += speed;
    // Turned away from the user, the wheel brings the model nearer.
    if (g_wheel != 0) {
        const float notches = static_cast<float>(g_wheel) / WHEEL_DELTA;
        distance -= notches * kWheelNotchSeconds * (g_keys[VK_SHIFT] ? kSlowRate : kNormalRate) *
                    kRateScale;
        g_wheel = 0;
    }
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
