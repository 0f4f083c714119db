#include "scene_fixture.h"

#include <cstring>
#include <vector>

namespace viewertest {
namespace {

struct CameraCase {
    const char* name;
    float pitch, yaw, distance; // before
    std::vector<int> keys;      // held during the update
    int dx, dy;                 // cursor motion since the last update
    float expectPitch, expectYaw, expectDistance;
};

// With frameTime 0.1 s the speed is 0.1 * 25 * 0.2 = 0.5 (0.1 with Shift),
// and keys turn by 3 * speed.
TEST_F(SceneTest, CameraFollowsKeysAndMouseMotion) {
    const CameraCase cases[] = {
        {"nothing", 10, 20, 5, {}, 0, 0, 10, 20, 5},
        {"up", 0, 0, 5, {VK_UP}, 0, 0, 0, 0, 4.5f},
        {"left button", 0, 0, 5, {VK_LBUTTON}, 0, 0, 0, 0, 4.5f},
        {"down", 0, 0, 5, {VK_DOWN}, 0, 0, 0, 0, 5.5f},
        {"right button", 0, 0, 5, {VK_RBUTTON}, 0, 0, 0, 0, 5.5f},
        {"up and down", 0, 0, 5, {VK_UP, VK_DOWN}, 0, 0, 0, 0, 5},
        {"shift up", 0, 0, 5, {VK_SHIFT, VK_UP}, 0, 0, 0, 0, 4.9f},
        {"page down", 0, 0, 5, {VK_NEXT}, 0, 0, 1.5f, 0, 5},
        {"page up", 0, 0, 5, {VK_PRIOR}, 0, 0, -1.5f, 0, 5},
        {"page down wins", 0, 0, 5, {VK_PRIOR, VK_NEXT}, 0, 0, 1.5f, 0, 5},
        {"right", 0, 0, 5, {VK_RIGHT}, 0, 0, 0, 1.5f, 5},
        {"left", 0, 0, 5, {VK_LEFT}, 0, 0, 0, -1.5f, 5},
        {"right wins", 0, 0, 5, {VK_LEFT, VK_RIGHT}, 0, 0, 0, 1.5f, 5},
        {"shift right", 0, 0, 5, {VK_SHIFT, VK_RIGHT}, 0, 0, 0, 0.3f, 5},
        // 0.1 degree a pixel: down raises pitch, right raises yaw.
        {"mouse", 0, 0, 5, {}, 10, -20, -2, 1, 5},
        {"mouse with shift", 0, 0, 5, {VK_SHIFT}, 10, -20, -2, 1, 5},
        // A key replaces the mouse's motion on its own axis only.
        {"right and mouse", 0, 0, 5, {VK_RIGHT}, 10, 30, 3, 1.5f, 5},
        {"page up and mouse", 0, 0, 5, {VK_PRIOR}, 10, 30, -1.5f, 1, 5},
        {"button and mouse", 0, 0, 5, {VK_LBUTTON}, -40, 0, 0, -4, 4.5f},
        {"pitch stops at 90", 89, 0, 5, {VK_NEXT}, 0, 0, 90, 0, 5},
        {"large motion stops at 90", 0, 0, 5, {}, 0, 950, 90, 0, 5},
        {"large motion stops at -90", -80, 0, 5, {}, 0, -200, -90, 0, 5},
        {"pitch stops at -90", -89.5f, 0, 5, {VK_PRIOR}, 0, 0, -90, 0, 5},
        {"yaw is never wrapped", 0, 359.5f, 5, {VK_RIGHT}, 0, 0, 0, 361, 5},
        {"distance stops at 0", 0, 0, 0.3f, {VK_UP}, 0, 0, 0, 0, 0},
        {"no upper limit", 0, 0, 1000, {VK_DOWN}, 0, 0, 0, 0, 1000.5f},
        // R resets, and the same frame's motion applies on top.
        {"reset", 30, 50, 2, {'R'}, 0, 0, 0, 0, 5},
        {"reset with a key", 30, 50, 2, {'R', VK_RIGHT, VK_UP}, 0, 0, 0, 1.5f, 4.5f},
        {"reset with the mouse", 30, 50, 2, {'R'}, 20, 10, 1, 2, 5},
    };
    ViewerScene& scene = MakeScene();
    ASSERT_EQ(g_initFailed, 0);
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(g_keys, 0, sizeof g_keys);
        for (int key : c.keys)
            g_keys[key] = 1;
        scene.pitch = c.pitch;
        scene.yaw = c.yaw;
        scene.distance = c.distance;
        scene.frameTime = 0.1f;
        SetCursorPos(400 + c.dx, 300 + c.dy);

        scene.UpdateCamera();

        EXPECT_FLOAT_EQ(scene.pitch, c.expectPitch);
        EXPECT_FLOAT_EQ(scene.yaw, c.expectYaw);
        EXPECT_FLOAT_EQ(scene.distance, c.expectDistance);
        EXPECT_EQ(scene.cursor.x, 400 + c.dx);
        EXPECT_EQ(scene.cursor.y, 300 + c.dy);
        POINT rest = headless::Cursor();
        EXPECT_EQ(rest.x, 400);
        EXPECT_EQ(rest.y, 300);
        EXPECT_EQ(g_keys[BYTE('R')], 0);
    }
}

TEST_F(SceneTest, CameraDistanceReachesExactlyZeroAndLeavesItAgain) {
    ViewerScene& scene = MakeScene();
    scene.frameTime = 0.03f; // a speed of 0.15, which does not divide 5
    g_keys[VK_UP] = 1;
    for (int i = 0; i < 40; ++i)
        scene.UpdateCamera();
    EXPECT_EQ(scene.distance, 0.0f);
    g_keys[VK_UP] = 0;
    g_keys[VK_DOWN] = 1;
    scene.UpdateCamera();
    EXPECT_FLOAT_EQ(scene.distance, 0.15f);
}

TEST_F(SceneTest, CameraRestPointIsHalfTheSettingsSize) {
    g_width = 1025;
    g_height = 769;
    ViewerScene& scene = MakeScene();
    EXPECT_EQ(scene.cursor.x, 512);
    EXPECT_EQ(scene.cursor.y, 384);
    EXPECT_EQ(headless::Cursor().x, 512);
    EXPECT_EQ(headless::Cursor().y, 384);
    SetCursorPos(515, 380);
    scene.UpdateCamera();
    EXPECT_FLOAT_EQ(scene.yaw, 0.3f);
    EXPECT_FLOAT_EQ(scene.pitch, -0.4f);
    // Without motion the mouse terms are exactly zero.
    scene.UpdateCamera();
    EXPECT_FLOAT_EQ(scene.yaw, 0.3f);
    EXPECT_FLOAT_EQ(scene.pitch, -0.4f);
}

} // namespace
} // namespace viewertest
