#include "app/globals.h"
#include "viewer/viewer_scene.h"

namespace {

constexpr float kResetDistance = 5.0f;
constexpr float kNormalRate = 25.0f;
constexpr float kSlowRate = 5.0f;
constexpr float kRateScale = 0.2f;       // 5 units per second, 1 with Shift
constexpr float kDegreesPerPixel = 0.1f; // mouse motion, with or without Shift
constexpr float kKeyTurnFactor = 3.0f;   // 15 degrees per second, 3 with Shift
constexpr float kPitchLimit = 90.0f;

} // namespace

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
    // put back to every frame.
    int restX = g_width / 2;
    int restY = g_height / 2;
    GetCursorPos(&cursor);
    SetCursorPos(restX, restY);
    float mouseYaw = static_cast<float>(cursor.x - restX) * kDegreesPerPixel;
    float mousePitch = static_cast<float>(cursor.y - restY) * kDegreesPerPixel;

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
