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

struct WheelCase {
    const char* name;
    float distance;        // before
    int wheel;             // WHEEL_DELTA units since the last frame
    std::vector<int> keys; // held during the update
    float expectDistance;
};

// A notch moves as far as Up or Down held for 0.1 s, whatever the frame
// rate: 0.5 units, 0.1 with Shift. A short frame keeps the keys' own share
// small (0.01 * 25 * 0.2 = 0.05).
TEST_F(SceneTest, CameraWheelMovesNearerAndAwayByNotches) {
    const WheelCase cases[] = {
        {"a notch away from the user", 5, 120, {}, 4.5f},
        {"a notch towards the user", 5, -120, {}, 5.5f},
        {"three notches between frames", 5, 360, {}, 3.5f},
        {"a notch with shift", 5, 120, {VK_SHIFT}, 4.9f},
        {"part of a notch", 5, 30, {}, 4.875f},
        {"with up held", 5, 120, {VK_UP}, 4.45f},
        {"stops at 0", 0.3f, 120, {}, 0},
        {"away from 0", 0, -240, {}, 1},
    };
    ViewerScene& scene = MakeScene();
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(g_keys, 0, sizeof g_keys);
        for (int key : c.keys)
            g_keys[key] = 1;
        scene.distance = c.distance;
        scene.frameTime = 0.01f;
        g_wheel = c.wheel;
        scene.UpdateCamera();
        EXPECT_FLOAT_EQ(scene.distance, c.expectDistance);
        EXPECT_EQ(g_wheel, 0);
        // Read once: the next frame does not move again.
        std::memset(g_keys, 0, sizeof g_keys);
        scene.UpdateCamera();
        EXPECT_FLOAT_EQ(scene.distance, c.expectDistance);
    }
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

namespace viewertest {
namespace {

// A borderless window of the program whose client area is `client`, shown
// and focused as start-up leaves it.
class CameraWindowTest : public SceneTest {
  protected:
    void OpenWindow(const RECT& client) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "CameraTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        g_hwnd = CreateWindowExA(0, "CameraTest", "Quarzel", WS_POPUP, client.left, client.top,
                                 client.right - client.left, client.bottom - client.top, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(g_hwnd, nullptr);
        ShowWindow(g_hwnd, SW_SHOW);
        SetFocus(g_hwnd);
    }
    void CloseWindow() {
        DestroyScene();
        DestroyWindow(g_hwnd);
        g_hwnd = nullptr;
        UnregisterClassA("CameraTest", nullptr);
    }
    // The window manager's actions reach the window.
    static void Deliver() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
};

void ExpectAt(POINT p, int x, int y) {
    EXPECT_EQ(p.x, x);
    EXPECT_EQ(p.y, y);
}

struct RestCase {
    const char* name;
    int width, height; // the settings
    BYTE fullscreen;
    RECT client; // on a 1024 x 768 screen
    POINT rest;
};

// The cursor rests in the middle of what is shown of the window, wherever
// it is, so that the buttons reach it; without input the camera stays still
// (a point off the screen would be clamped and read as motion).
TEST_F(CameraWindowTest, RestPointIsTheMiddleOfTheShownWindowAndNoInputMeansNoMotion) {
    const RestCase cases[] = {
        {"where start-up puts it", 800, 600, 0, {20, 30, 820, 630}, {420, 330}},
        {"placed elsewhere", 800, 600, 0, {112, 84, 912, 684}, {512, 384}},
        {"partly off the screen", 800, 600, 0, {500, 400, 1300, 1000}, {762, 584}},
        {"fullscreen", 800, 600, 1, {0, 0, 800, 600}, {400, 300}},
        {"fullscreen larger than the display", 2048, 1536, 1, {0, 0, 1024, 768}, {512, 384}},
        // The window where the platform last saw it, not yet covering the screen.
        {"fullscreen window still at its place",
         2048,
         1536,
         1,
         {-512, -384, 1536, 1152},
         {512, 384}},
        {"window larger than the screen", 2048, 1536, 0, {20, 30, 2068, 1566}, {522, 399}},
        {"window off the screen", 2048, 1536, 0, {1100, 800, 1500, 1100}, {512, 384}},
    };
    headless::SetScreenSize(1024, 768);
    for (const RestCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_width = c.width;
        g_height = c.height;
        g_fullscreen = c.fullscreen;
        OpenWindow(c.client);
        ViewerScene& scene = MakeScene();
        ExpectAt(headless::Cursor(), c.rest.x, c.rest.y);
        ExpectAt(scene.cursor, c.rest.x, c.rest.y);
        for (int frame = 0; frame < 3; ++frame)
            scene.UpdateCamera();
        EXPECT_EQ(scene.pitch, 0.0f);
        EXPECT_EQ(scene.yaw, 0.0f);
        ExpectAt(headless::Cursor(), c.rest.x, c.rest.y);
        CloseWindow();
    }
}

// A window the user moves takes the rest point along; the motion the
// camera reads is the same as at start-up's place.
TEST_F(CameraWindowTest, MovingTheWindowMovesTheRestPointAndKeepsTheMotion) {
    headless::SetScreenSize(1280, 1024);
    OpenWindow({20, 30, 820, 630});
    ViewerScene& scene = MakeScene();
    SetCursorPos(420 + 10, 330 - 20);
    scene.UpdateCamera();
    EXPECT_FLOAT_EQ(scene.yaw, 1);
    EXPECT_FLOAT_EQ(scene.pitch, -2);
    ExpectAt(headless::Cursor(), 420, 330);

    SetWindowPos(g_hwnd, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Deliver();
    // The first frame there only puts the cursor back: the jump is the
    // window's, not the user's.
    scene.UpdateCamera();
    ExpectAt(headless::Cursor(), 700, 500);
    SetCursorPos(700 + 10, 500 - 20);
    scene.UpdateCamera();
    EXPECT_FLOAT_EQ(scene.yaw, 2);
    EXPECT_FLOAT_EQ(scene.pitch, -4);
    ExpectAt(headless::Cursor(), 700, 500);
    CloseWindow();
}

TEST_F(CameraWindowTest, ThePointerIsTheDesktopsWhileAnotherApplicationHasTheFocus) {
    OpenWindow({20, 30, 820, 630});
    ViewerScene& scene = MakeScene();
    headless::FocusElsewhere();
    Deliver();
    ASSERT_EQ(GetFocus(), nullptr);
    SetCursorPos(700, 500); // the user works in another window
    scene.UpdateCamera();
    SetCursorPos(710, 520);
    scene.UpdateCamera();
    ExpectAt(headless::Cursor(), 710, 520);
    EXPECT_EQ(scene.pitch, 0.0f);
    EXPECT_EQ(scene.yaw, 0.0f);

    // Back in the window: the cursor goes back to rest, and the way it
    // came is no motion; from then on the mouse turns the model.
    headless::FocusBack();
    Deliver();
    ASSERT_EQ(GetFocus(), g_hwnd);
    scene.UpdateCamera();
    ExpectAt(headless::Cursor(), 420, 330);
    EXPECT_EQ(scene.pitch, 0.0f);
    EXPECT_EQ(scene.yaw, 0.0f);
    SetCursorPos(430, 335);
    scene.UpdateCamera();
    EXPECT_FLOAT_EQ(scene.yaw, 1.0f);
    EXPECT_FLOAT_EQ(scene.pitch, 0.5f);
    CloseWindow();
}

} // namespace
} // namespace viewertest
