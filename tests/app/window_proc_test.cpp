// The window procedure: the key table, the activity flag, sizes, the close
// request and the screen saver.
#include "app/globals.h"
#include "app/shell.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/app/app_fixture.h"
#include "viewer/viewer_scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

using Table = std::array<BYTE, 256>;

Table Keys() {
    Table table;
    std::memcpy(table.data(), g_keys, table.size());
    return table;
}

// Bit 30 of lParam: the key was already down (auto-repeat).
constexpr LPARAM kRepeat = LPARAM{1} << 30;

struct KeyStep {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int index; // the entry that changes, or -1 for none
    BYTE value;
};

// Applied in order to one table; after each step the whole table must equal
// the expected one, so a stray write anywhere shows.
const KeyStep kKeySteps[] = {
    {"H down", WM_KEYDOWN, 'H', 1, 'H', 1},
    {"H repeated", WM_KEYDOWN, 'H', kRepeat | 1, 'H', 1},
    {"Escape down", WM_KEYDOWN, VK_ESCAPE, 1, VK_ESCAPE, 1},
    {"H up", WM_KEYUP, 'H', 0, 'H', 0},
    {"H up again", WM_KEYUP, 'H', 0, 'H', 0},
    {"last code", WM_KEYDOWN, 0xFF, 1, 0xFF, 1},
    {"code beyond the table", WM_KEYDOWN, 0x100, 1, -1, 0},
    {"huge code", WM_KEYUP, ~WPARAM{0}, 1, -1, 0},
    {"left button down", WM_LBUTTONDOWN, 0, MAKELPARAM(10, 10), VK_LBUTTON, 1},
    {"right button down", WM_RBUTTONDOWN, 0, MAKELPARAM(10, 10), VK_RBUTTON, 1},
    {"left button up", WM_LBUTTONUP, 0, MAKELPARAM(10, 10), VK_LBUTTON, 0},
    {"right button up", WM_RBUTTONUP, 0, MAKELPARAM(10, 10), VK_RBUTTON, 0},
    {"system key F4", WM_SYSKEYDOWN, VK_F4, 1 | (LPARAM{1} << 29), -1, 0},
    {"system key F10", WM_SYSKEYDOWN, VK_F10, 1, -1, 0},
    {"system key up", WM_SYSKEYUP, 'H', 1, -1, 0},
    {"character", WM_CHAR, 'h', 1, -1, 0},
    {"middle button", WM_MBUTTONDOWN, 0, 0, -1, 0},
    {"wheel", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0, -1, 0},
    {"mouse move", WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3, 4), -1, 0},
    {"Escape up", WM_KEYUP, VK_ESCAPE, 0, VK_ESCAPE, 0},
};

TEST_F(AppTest, KeyAndMouseButtonMessagesSetTheTable) {
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);
    Table expected = {};
    for (const KeyStep& step : kKeySteps) {
        SCOPED_TRACE(step.what);
        const LRESULT result = MainWindowProc(g_hwnd, step.message, step.wParam, step.lParam);
        if (step.index >= 0) {
            expected[step.index] = step.value;
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(Keys(), expected);
    }
}

// The wheel's signed motion adds up until the camera reads it; the key
// table stays as it was.
TEST_F(AppTest, WheelMotionAddsUpForTheCamera) {
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);
    const WORD away = WHEEL_DELTA;
    const WORD towards = static_cast<WORD>(-3 * WHEEL_DELTA);
    EXPECT_EQ(
        MainWindowProc(g_hwnd, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(MK_SHIFT), away), 0), 0);
    EXPECT_EQ(g_wheel, WHEEL_DELTA);
    EXPECT_EQ(MainWindowProc(g_hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, towards), 0), 0);
    EXPECT_EQ(g_wheel, -2 * WHEEL_DELTA);
    EXPECT_EQ(Keys(), Table{});
}

TEST_F(AppTest, KeysFromTheQueueReachTheTableButSystemKeysDoNot) {
    WriteSettings("fullscreen = n\n");
    Table atPoll3 = {};
    Table atPoll4 = {};
    RunProgram([&](int poll) {
        switch (poll) {
        case 1:
            headless::KeyDown(VK_UP);
            headless::KeyDown(VK_UP, true);
            headless::MouseButton(VK_RBUTTON, true);
            headless::SetAltHeld(true);
            headless::KeyDown('P');
            headless::SetAltHeld(false);
            headless::KeyDown(VK_F10);
            break;
        case 3:
            atPoll3 = Keys();
            headless::KeyUp(VK_UP);
            headless::MouseButton(VK_RBUTTON, false);
            break;
        case 4:
            atPoll4 = Keys();
            headless::KeyDown(VK_ESCAPE);
            break;
        default:
            break;
        }
    });
    Table expected = {};
    expected[VK_UP] = 1;
    expected[VK_RBUTTON] = 1;
    EXPECT_EQ(atPoll3, expected);
    EXPECT_EQ(atPoll4, Table{});
}

struct ActivateRow {
    WORD state;     // low word: WA_ACTIVE, WA_CLICKACTIVE or WA_INACTIVE
    WORD minimised; // high word
    BYTE before;
    BYTE after;
};

// Only the minimised flag counts: losing the focus keeps drawing.
const ActivateRow kActivateRows[] = {
    {WA_ACTIVE, 0, 0, 1},        {WA_CLICKACTIVE, 0, 0, 1}, {WA_INACTIVE, 0, 0, 1},
    {WA_INACTIVE, 0, 1, 1},      {WA_INACTIVE, 1, 1, 0},    {WA_ACTIVE, 1, 1, 0},
    {WA_INACTIVE, 0xFFFF, 1, 0},
};

TEST_F(AppTest, ActivationFollowsTheMinimisedFlagOnly) {
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);
    for (const ActivateRow& row : kActivateRows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << ", minimised " << row.minimised
                                        << ", before " << int{row.before});
        g_active = row.before;
        EXPECT_EQ(MainWindowProc(g_hwnd, WM_ACTIVATE, MAKEWPARAM(row.state, row.minimised), 0), 0);
        EXPECT_EQ(g_active, row.after);
    }
}

TEST_F(AppTest, SizeSetsTheProjectionOnlyWhileASceneExists) {
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);

    ViewerScene* scene = g_scene;
    g_scene = nullptr;
    recording::ClearCalls();
    const D3DMATRIX before = recording::Transform(D3DTS_PROJECTION);
    EXPECT_EQ(MainWindowProc(g_hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 480)), 0);
    EXPECT_TRUE(recording::CallsNamed("SetTransform").empty());
    EXPECT_EQ(recording::Transform(D3DTS_PROJECTION)._11, before._11);

    // Without a device either, as between the teardown and the rebuild of F4.
    IDirect3DDevice8* device = g_device;
    g_device = nullptr;
    EXPECT_EQ(MainWindowProc(g_hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 480)), 0);
    g_device = device;
    g_scene = scene;

    // cot(22.5 degrees) over the aspect; the words are unsigned.
    const float cot = 2.4142135f;
    EXPECT_EQ(MainWindowProc(g_hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480)), 0);
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._11, cot / (640.0f / 480.0f), 1e-4);
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._22, cot, 1e-4);
    EXPECT_EQ(MainWindowProc(g_hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(1000, 40000)), 0);
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._11, cot / (1000.0f / 40000.0f), 1e-2);
}

TEST_F(AppTest, CloseRequestPostsQuitWithZeroAndKeepsTheWindow) {
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(MainWindowProc(g_hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(headless::Window(g_hwnd).exists);
    MSG msg = {};
    bool quit = false;
    while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = msg.message == WM_QUIT;
    ASSERT_TRUE(quit);
    EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(AppTest, ScreenSaverAndMonitorPowerOffAreRefused) {
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);
    // The command is compared whole: with its low bits set it is not refused.
    headless::QueryScreenSaver(SC_SCREENSAVE | 1);
    headless::QueryScreenSaver(SC_MONITORPOWER | 2);
    EXPECT_TRUE(headless::ScreenSaverAllowed());
    // Either refusal alone keeps the display on.
    EXPECT_EQ(headless::QueryScreenSaver(SC_MONITORPOWER), 0);
    EXPECT_FALSE(headless::ScreenSaverAllowed());
    EXPECT_EQ(headless::QueryScreenSaver(SC_SCREENSAVE), 0);
    EXPECT_FALSE(headless::ScreenSaverAllowed());
    // Any other system command gets the default processing: SC_CLOSE closes.
    MainWindowProc(g_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    MSG msg = {};
    bool quit = false;
    while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            quit = true;
        else
            DispatchMessageA(&msg);
    }
    EXPECT_TRUE(quit);
}

} // namespace
