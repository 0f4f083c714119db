// The window manager and message queue of the in-memory backend: what the
// shell and the window procedure rely on.
#include "platform/headless.h"
#include "tests/platform/shell_window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace shell_window;

// Drives the in-memory Win32 calls as a program would: open a window, script input through the
// headless functions, drain the queue and compare the result. Two records are compared: Drain
// returns what was taken from the queue, while g_sent logs what reached the window procedure, so
// sent messages such as WM_SIZE appear only there. SetUp resets the backend and these shared
// globals, so one test's windows and log do not reach the next. Tests that check exact messages
// usually drain once after opening the window and then clear g_sent, to leave out the messages of
// the start.
class Headless : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::Reset();
        // Cleared after the reset, so that anything logged up to this point is gone when the test
        // body starts.
        g_sent.clear();
        // With -1 the screen saver stays allowed and with 0 it is refused, so a test that does not
        // care about it starts from the permissive answer.
        g_saverAnswer = -1;
    }

    // The shell's window-mode sequence for a client area of width x height.
    static HWND OpenShellWindow(int width, int height) {
        // EXPECT and not ASSERT, since gtest's ASSERT macros need a function returning void. A
        // failure is reported but the caller goes on, possibly with a null window. Registering a
        // class twice fails, so call this once per test.
        EXPECT_NE(RegisterShellClass(), 0);
        HWND hwnd = CreateShellWindow(width, height);
        EXPECT_NE(hwnd, nullptr);
        return hwnd;
    }

    // The main loop's drain; returns the messages taken, WM_QUIT included.
    static std::vector<MSG> Drain() {
        std::vector<MSG> taken;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Stored before translation and dispatch, so the list keeps queue order and WM_QUIT,
            // which is never dispatched, is its last entry.
            taken.push_back(msg);
            if (msg.message == WM_QUIT) {
                break;
            }
            // The WM_CHAR made here goes into the queue, so a later pass of the loop takes it and
            // it follows its key press in the list.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }

    // Keeps the order of arrival, not the order of the argument. Messages that are not listed are
    // ignored, so a test names just those whose order it checks. A message listed twice would be
    // returned twice for one arrival.
    static std::vector<UINT> SentMessages(std::initializer_list<UINT> only) {
        std::vector<UINT> out;
        for (const Sent& s : g_sent) {
            for (UINT m : only) {
                if (s.message == m) {
                    out.push_back(m);
                }
            }
        }
        return out;
    }

    // Searches from the newest entry back. The pointer leads into g_sent, so it must not be used
    // after the log is cleared or grows. It is null if the message never came, and several callers
    // dereference it directly.
    static const Sent* LastSent(UINT message) {
        for (auto it = g_sent.rbegin(); it != g_sent.rend(); ++it) {
            if (it->message == message) {
                return &*it;
            }
        }
        return nullptr;
    }
};

TEST_F(Headless, ClassRegistrationFailsTwiceAndForUnknownNames) {
    EXPECT_NE(RegisterShellClass(), 0);
    EXPECT_EQ(RegisterShellClass(), 0);
    EXPECT_EQ(RegisterShellClass("dx"), 0); // class names ignore case
    EXPECT_EQ(UnregisterClassA("Other", kInstance), FALSE);
    // A class is found by name and instance together, so the right name with another instance
    // handle fails and leaves the class registered.
    EXPECT_EQ(UnregisterClassA("DX", reinterpret_cast<HINSTANCE>(0x500000)), FALSE);

    HWND hwnd = CreateWindowExA(0, "DX", "Quarzel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, kInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(UnregisterClassA("DX", kInstance), FALSE); // a window of it still exists
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassA("DX", kInstance));
    EXPECT_EQ(UnregisterClassA("DX", kInstance), FALSE);
    EXPECT_EQ(headless::RegisteredClassCount(), 0);
    // With the class gone there is nothing to create a window from, and the name is free to be
    // registered again.
    EXPECT_EQ(CreateWindowExA(0, "DX", "", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr),
              nullptr);
    EXPECT_NE(RegisterShellClass(), 0);
}

TEST_F(Headless, FailSwitchesSkipThenFail) {
    // The two numbers are the calls to let through and the calls to fail: A succeeds, the first
    // try at B fails and the second succeeds. Without numbers, as further down, just the next call
    // fails.
    headless::FailCall(headless::Fail::RegisterClassExA, 1, 1);
    EXPECT_NE(RegisterShellClass("A"), 0);
    EXPECT_EQ(RegisterShellClass("B"), 0);
    EXPECT_NE(RegisterShellClass("B"), 0);
    headless::FailCall(headless::Fail::CreateWindowExA);
    EXPECT_EQ(CreateWindowExA(0, "A", "", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr),
              nullptr);
    // The failed creation must end before the window procedure hears of it.
    EXPECT_TRUE(g_sent.empty());
    HWND hwnd = CreateWindowExA(0, "A", "", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    headless::FailCall(headless::Fail::DestroyWindow);
    EXPECT_FALSE(DestroyWindow(hwnd));
    // A failed DestroyWindow leaves the window as it was, so a caller can try again.
    EXPECT_TRUE(headless::Window(hwnd).exists);
    headless::FailCall(headless::Fail::UnregisterClassA);
    EXPECT_FALSE(UnregisterClassA("B", kInstance));
    EXPECT_TRUE(UnregisterClassA("B", kInstance));
}

TEST_F(Headless, ShellSequencePutsTheClientAt20And30) {
    EXPECT_NE(RegisterShellClass(), 0);
    RECT rect;
    SetRect(&rect, 0, 0, 800, 600);
    // Grows the client rectangle by the frame: 8 on the left, right and bottom, 31 on the top. The
    // outer size is then 808 + 8 = 816 by 608 + 31 = 639.
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    EXPECT_EQ(rect.left, -8);
    EXPECT_EQ(rect.top, -31);
    EXPECT_EQ(rect.right, 808);
    EXPECT_EQ(rect.bottom, 608);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;

    HWND hwnd = CreateWindowExA(0, "DX", "Quarzel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, w, h, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Created hidden: created, sized and placed, not shown or activated.
    EXPECT_EQ(SentMessages({WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE}),
              (std::vector<UINT>{WM_CREATE, WM_SIZE, WM_MOVE}));
    // WM_SIZE carries the client size, so the 816 by 639 passed to CreateWindowExA is reported as
    // 800 by 600.
    EXPECT_EQ(LastSent(WM_SIZE)->lParam, MAKELPARAM(800, 600));
    EXPECT_FALSE(headless::Window(hwnd).visible);
    EXPECT_EQ(headless::Window(hwnd).title, "Quarzel");

    // Separates the messages of creation from those of SetWindowPos.
    g_sent.clear();
    // The offsets are added to the negative frame edges: -8 + 20 = 12 and -31 + 30 = -1 for the
    // outer corner, which puts the client corner at 20, 30. The size is unchanged, so no WM_SIZE
    // may follow.
    SetWindowPos(hwnd, HWND_NOTOPMOST, rect.left + 20, rect.top + 30, w, h, SWP_SHOWWINDOW);
    EXPECT_EQ(SentMessages({WM_SIZE, WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}),
              (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
    // The low word says how the window was activated, the high word whether it is minimised.
    EXPECT_EQ(LastSent(WM_ACTIVATE)->wParam, MAKEWPARAM(WA_ACTIVE, 0));

    const headless::WindowInfo info = headless::Window(hwnd);
    EXPECT_TRUE(info.visible);
    // This rectangle is in screen coordinates, so its right edge is 20 + 800 = 820, whereas
    // GetClientRect starts at 0 and gives 800.
    EXPECT_EQ(info.client.left, 20);
    EXPECT_EQ(info.client.top, 30);
    EXPECT_EQ(info.client.right, 820);
    EXPECT_EQ(info.client.bottom, 630);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x, 20);
    EXPECT_EQ(origin.y, 30);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(outer.left, 12);
    EXPECT_EQ(outer.top, -1);

    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_TRUE(ShowWindow(hwnd, SW_SHOW)); // already visible
    EXPECT_TRUE(SetForegroundWindow(hwnd));
    SetFocus(hwnd);
    // Comparing handles works because loading the same icon resource again gives the same handle.
    EXPECT_EQ(info.smallIcon, LoadIconA(kInstance, MAKEINTRESOURCEA(101)));
}

TEST_F(Headless, PopupStyleHasNoFrame) {
    HWND hwnd = OpenShellWindow(640, 480);
    // SetWindowLongA returns the style it replaces, which also shows that OpenShellWindow leaves
    // an ordinary visible window.
    EXPECT_EQ(SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(0x90080000u)),
              static_cast<LONG>(WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), 0x90080000u);
    EXPECT_NE(LastSent(WM_STYLECHANGED), nullptr);
    // With flags of 0 neither the move nor the resize is skipped. Without a frame the outer and
    // client sizes must both be 1024 by 768.
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 1024, 768, 0);
    RECT outer;
    RECT client;
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right, 1024);
    EXPECT_EQ(outer.bottom, 768);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
    EXPECT_EQ(LastSent(WM_SIZE)->lParam, MAKELPARAM(1024, 768));
}

TEST_F(Headless, MinimiseAndRestoreReportTheMinimisedFlag) {
    HWND hwnd = OpenShellWindow(320, 200);
    Drain();
    g_sent.clear();
    headless::Minimize();
    EXPECT_TRUE(g_sent.empty()); // sent from inside the next PeekMessageA
    Drain();
    EXPECT_TRUE(headless::Window(hwnd).minimized);
    ASSERT_NE(LastSent(WM_SIZE), nullptr);
    EXPECT_EQ(LastSent(WM_SIZE)->wParam, SIZE_MINIMIZED);
    // The high word of WM_ACTIVATE is the minimised flag, which lets a procedure tell this from a
    // plain loss of focus.
    EXPECT_EQ(HIWORD(LastSent(WM_ACTIVATE)->wParam), 1);

    g_sent.clear();
    headless::Restore();
    Drain();
    EXPECT_FALSE(headless::Window(hwnd).minimized);
    EXPECT_EQ(LastSent(WM_SIZE)->wParam, SIZE_RESTORED);
    // The size from before minimising comes back with the restore.
    EXPECT_EQ(LastSent(WM_SIZE)->lParam, MAKELPARAM(320, 200));
    EXPECT_EQ(LastSent(WM_ACTIVATE)->wParam, MAKEWPARAM(WA_ACTIVE, 0));

    g_sent.clear();
    // Unlike headless::Minimize, ShowWindow sends its messages before it returns, so no drain is
    // needed before the check.
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_EQ(LastSent(WM_ACTIVATE)->wParam, MAKEWPARAM(WA_INACTIVE, 1));
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_EQ(LastSent(WM_ACTIVATE)->wParam, MAKEWPARAM(WA_ACTIVE, 0));
}

TEST_F(Headless, OneKeyPressGivesDownCharUp) {
    OpenShellWindow(320, 200);
    Drain();
    g_sent.clear();
    headless::KeyDown('A');
    // The second argument marks an auto-repeat: the key is already down, which shows in bit 30 of
    // lParam.
    headless::KeyDown('A', true);
    headless::KeyUp('A');
    // The release waits for the next drain, so that a frame sees the key down.
    std::vector<MSG> taken = Drain();
    // Two presses with their two characters; the release is still in the queue.
    ASSERT_EQ(taken.size(), 4u);
    const std::vector<MSG> next = Drain();
    taken.insert(taken.end(), next.begin(), next.end());
    ASSERT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken[0].message, WM_KEYDOWN);
    EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(taken[0].lParam, 0x001E0001); // count 1, scan code 0x1E, was up
    EXPECT_EQ(taken[1].message, WM_CHAR);
    // The key code is the capital letter, but without Shift the character is the small one.
    EXPECT_EQ(taken[1].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(taken[2].message, WM_KEYDOWN); // auto-repeat
    EXPECT_EQ(taken[2].lParam, 0x401E0001);  // previous state: down
    EXPECT_EQ(taken[3].message, WM_CHAR);
    EXPECT_EQ(taken[4].message, WM_KEYUP);
    // Bit 30 says the key was down and bit 31 that it is being released, both added to 0x001E0001.
    EXPECT_EQ(taken[4].lParam, static_cast<LPARAM>(0xC01E0001u));
    EXPECT_EQ(SentMessages({WM_KEYDOWN, WM_CHAR, WM_KEYUP}),
              (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
}

// One input script and how it must be split over drains. The whole script is queued before the
// first drain, so the split comes from the queue and not from the timing of the input.
struct TapRow {
    const char* name;
    std::vector<std::pair<int, bool>> input; // keys down or up, sent at once
    bool alt;
    // The key messages of each drain, as (message, key).
    std::vector<std::vector<std::pair<UINT, WPARAM>>> drains;
};

// A drain ends before the release of a key it pressed, so that the frame
// between two drains sees every key that was pressed, however briefly.
TEST_F(Headless, ADrainEndsBeforeTheReleaseOfAKeyItPressed) {
    // In "two taps" the first drain takes the press and stops at its release. The second starts
    // with that release, which it may take because it did not press the key itself, then takes the
    // next press and stops again. The third takes the last release. In "Ctrl+L" the first release
    // of either key ends the drain, after which both releases come together.
    const TapRow rows[] = {
        {"a tap",
         {{VK_F4, true}, {VK_F4, false}},
         false,
         {{{WM_KEYDOWN, VK_F4}}, {{WM_KEYUP, VK_F4}}}},
        {"two taps",
         {{VK_F12, true}, {VK_F12, false}, {VK_F12, true}, {VK_F12, false}},
         false,
         {{{WM_KEYDOWN, VK_F12}},
          {{WM_KEYUP, VK_F12}, {WM_KEYDOWN, VK_F12}},
          {{WM_KEYUP, VK_F12}}}},
        {"Ctrl+L",
         {{VK_CONTROL, true}, {'L', true}, {'L', false}, {VK_CONTROL, false}},
         false,
         {{{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'L'}},
          {{WM_KEYUP, 'L'}, {WM_KEYUP, VK_CONTROL}}}},
        {"Ctrl let go first",
         {{VK_CONTROL, true}, {'L', true}, {VK_CONTROL, false}, {'L', false}},
         false,
         {{{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'L'}},
          {{WM_KEYUP, VK_CONTROL}, {WM_KEYUP, 'L'}}}},
        {"a release of a key pressed before",
         {{VK_F12, false}, {VK_F4, true}},
         false,
         {{{WM_KEYUP, VK_F12}, {WM_KEYDOWN, VK_F4}}}},
        {"system keys, which the program does not record",
         {{'P', true}, {'P', false}},
         true,
         {{{WM_SYSKEYDOWN, 'P'}, {WM_SYSKEYUP, 'P'}}}},
    };
    // One window serves all rows, so a row must leave the queue empty for the next.
    OpenShellWindow(320, 200);
    Drain();
    for (const TapRow& row : rows) {
        SCOPED_TRACE(row.name);
        headless::SetAltHeld(row.alt);
        for (const auto& [vk, down] : row.input) {
            if (down) {
                headless::KeyDown(vk);
            } else {
                headless::KeyUp(vk);
            }
        }
        // Alt is let go before the drain, yet the last row still expects system messages: the kind
        // of message is settled when the key is queued, not when it is taken.
        headless::SetAltHeld(false);
        std::vector<std::vector<std::pair<UINT, WPARAM>>> drains;
        for (std::vector<MSG> taken = Drain(); !taken.empty(); taken = Drain()) {
            // Added before the messages are filtered, so a drain without key messages leaves an
            // empty list and fails the comparison.
            drains.emplace_back();
            for (const MSG& m : taken) {
                // The range from WM_KEYDOWN to WM_SYSKEYUP also contains WM_CHAR, whose wParam is
                // a character and not a key.
                if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP && m.message != WM_CHAR &&
                    m.message != WM_SYSCHAR) {
                    drains.back().emplace_back(m.message, m.wParam);
                }
            }
        }
        EXPECT_EQ(drains, row.drains);
    }
}

TEST_F(Headless, AltAndF10AreSystemKeys) {
    OpenShellWindow(320, 200);
    Drain();
    // The expected message pair and the context bit are kept apart because they do not always
    // agree: F10 alone is a system key without the bit, Ctrl+Alt+L an ordinary key with it.
    struct Case {
        bool alt;
        bool ctrl;
        int vk;
        UINT down;
        UINT up;
        bool context;
    } cases[] = {
        {false, false, VK_F4, WM_KEYDOWN, WM_KEYUP, false},
        {false, false, VK_F10, WM_SYSKEYDOWN, WM_SYSKEYUP, false},
        {true, false, 'L', WM_SYSKEYDOWN, WM_SYSKEYUP, true},
        {true, false, VK_F10, WM_SYSKEYDOWN, WM_SYSKEYUP, true},
        // Ctrl+Alt is AltGr on many layouts: ordinary keys again.
        {true, true, 'L', WM_KEYDOWN, WM_KEYUP, true},
        {false, true, 'L', WM_KEYDOWN, WM_KEYUP, false},
    };
    for (const Case& c : cases) {
        headless::SetAltHeld(c.alt);
        if (c.ctrl) {
            headless::KeyDown(VK_CONTROL);
        }
        headless::KeyDown(c.vk);
        headless::KeyUp(c.vk);
        if (c.ctrl) {
            headless::KeyUp(VK_CONTROL);
        }
        headless::SetAltHeld(false);
        std::vector<MSG> keys;
        MSG msg;
        // This loop takes messages by range and dispatches nothing. It must get press and release
        // in one go, where Drain would stop between them for an ordinary key.
        while (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_SYSKEYUP, PM_REMOVE)) {
            // In the Ctrl rows the messages of the Ctrl key itself pass the range too and are
            // dropped here.
            if (msg.wParam == static_cast<WPARAM>(c.vk) && msg.message != WM_CHAR &&
                msg.message != WM_SYSCHAR) {
                keys.push_back(msg);
            }
        }
        ASSERT_EQ(keys.size(), 2u) << c.vk;
        EXPECT_EQ(keys[0].message, c.down) << c.vk << " alt " << c.alt << " ctrl " << c.ctrl;
        EXPECT_EQ(keys[1].message, c.up) << c.vk << " alt " << c.alt << " ctrl " << c.ctrl;
        // Bit 29 is the context code, set while Alt is held.
        EXPECT_EQ((keys[0].lParam >> 29) & 1, c.context ? 1 : 0) << c.vk;
    }

    // The Alt key itself.
    headless::KeyDown(VK_MENU);
    headless::KeyUp(VK_MENU);
    const std::vector<MSG> alt = Drain();
    ASSERT_EQ(alt.size(), 2u);
    EXPECT_EQ(alt[0].message, WM_SYSKEYDOWN);
    EXPECT_EQ(alt[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(alt[1].message, WM_SYSKEYUP);
}

TEST_F(Headless, AltF4ClosesThroughDefWindowProc) {
    HWND hwnd = OpenShellWindow(320, 200);
    // The first drain after opening also asks about the screen saver, which sends WM_SYSCOMMAND.
    // Without this drain and the clear below, those would be counted with the one from Alt+F4.
    Drain();
    g_sent.clear();
    headless::KeyDown(VK_MENU);
    headless::KeyDown(VK_F4);
    headless::KeyUp(VK_F4);
    headless::KeyUp(VK_MENU);
    const std::vector<MSG> taken = Drain();
    // WM_SYSCOMMAND and WM_CLOSE reach the procedure without being taken from the queue, so the
    // five messages taken are two presses, two releases and WM_QUIT.
    EXPECT_EQ(SentMessages({WM_KEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE}),
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE}));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back().message, WM_QUIT);
    EXPECT_EQ(taken.back().wParam, 0u);
    // The messages after the close request still came first.
    EXPECT_EQ(taken.size(), 5u);
    EXPECT_TRUE(headless::Window(hwnd).exists); // WM_CLOSE was handled, not destroyed
}

TEST_F(Headless, CloseBoxAndDefaultCloseDestroy) {
    HWND hwnd = OpenShellWindow(320, 200);
    Drain();
    headless::CloseRequest();
    const std::vector<MSG> taken = Drain();
    // The close request itself is not among the messages taken; only the WM_QUIT that results from
    // it is.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].message, WM_QUIT);
    // DefWindowProcA's own answer to WM_CLOSE destroys the window.
    g_sent.clear();
    // Called directly, so the window's own procedure cannot turn the close into a quit as it did
    // above.
    DefWindowProcA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(SentMessages({WM_ACTIVATE, WM_DESTROY, WM_NCDESTROY}),
              (std::vector<UINT>{WM_ACTIVATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(headless::Window(hwnd).exists);
    // The handle is dead after the first destruction, so a second one must fail and not repeat the
    // messages.
    EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST_F(Headless, QuitComesAfterQueuedInputAndCarriesItsCode) {
    OpenShellWindow(320, 200);
    Drain();
    headless::MouseButton(VK_LBUTTON, true);
    // Posted between the two button events on purpose: WM_QUIT must wait until the queue is empty,
    // so the release that was queued after it still comes first.
    PostQuitMessage(3);
    headless::MouseButton(VK_LBUTTON, false);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_LBUTTONUP);
    // Looking with PM_NOREMOVE must not use up WM_QUIT. The next call still gets it, and the one
    // after that finds nothing.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Headless, MouseButtonsCarryClientPoint) {
    OpenShellWindow(320, 200);
    Drain();
    // The client corner is at 20, 30, so the screen point 25, 40 becomes 5, 10 in the message.
    SetCursorPos(25, 40);
    headless::MouseButton(VK_RBUTTON, true);
    headless::MouseButton(VK_RBUTTON, false);
    const std::vector<MSG> taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, WM_RBUTTONDOWN);
    EXPECT_EQ(taken[0].wParam, MK_RBUTTON);
    EXPECT_EQ(taken[0].lParam, MAKELPARAM(5, 10));
    EXPECT_EQ(taken[1].message, WM_RBUTTONUP);
}

TEST_F(Headless, InputWithoutWindowIsDropped) {
    headless::KeyDown('A');
    headless::CloseRequest();
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Headless, ScreenSaverFollowsTheProcedure) {
    EXPECT_TRUE(headless::ScreenSaverAllowed());
    HWND hwnd = OpenShellWindow(320, 200);
    g_saverAnswer = 0;
    g_sent.clear();
    Drain();
    // One question for the screen saver and one for the monitor power.
    EXPECT_EQ(SentMessages({WM_SYSCOMMAND}), (std::vector<UINT>{WM_SYSCOMMAND, WM_SYSCOMMAND}));
    EXPECT_FALSE(headless::ScreenSaverAllowed());

    // Not asked again within the second, asked again after it.
    g_sent.clear();
    g_saverAnswer = -1;
    // Two steps of half a second: after the first the old answer still holds, after the second a
    // full second has passed and the procedure is asked again.
    headless::AdvanceTime(0.5);
    Drain();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_FALSE(headless::ScreenSaverAllowed());
    headless::AdvanceTime(0.5);
    Drain();
    EXPECT_EQ(SentMessages({WM_SYSCOMMAND}).size(), 2u);
    EXPECT_TRUE(headless::ScreenSaverAllowed());

    // A refusal of either keeps the display on; the system's low bits of
    // the command do not change which one was asked.
    g_saverAnswer = 0;
    EXPECT_EQ(headless::QueryScreenSaver(SC_MONITORPOWER | 2), 0);
    g_saverAnswer = -1;
    // The two answers are remembered separately. The saver is allowed here, but the refusal for
    // the monitor still stands until it is asked again below.
    headless::QueryScreenSaver(SC_SCREENSAVE);
    EXPECT_FALSE(headless::ScreenSaverAllowed());
    headless::QueryScreenSaver(SC_MONITORPOWER);
    EXPECT_TRUE(headless::ScreenSaverAllowed());
    g_saverAnswer = 0;
    headless::QueryScreenSaver(SC_SCREENSAVE);
    EXPECT_FALSE(headless::ScreenSaverAllowed());
    DestroyWindow(hwnd);
    EXPECT_TRUE(headless::ScreenSaverAllowed()); // nothing shown any more
}

TEST_F(Headless, IdleHookScriptsInputAndTheLoopEnds) {
    OpenShellWindow(320, 200);
    std::vector<int> polls;
    // The hook gets the number of the idle poll, counted from 0. After the limit of 3 polls the
    // loop receives WM_QUIT, so a scripted run ends by itself. It captures the local polls by
    // reference and so must not run after this test.
    headless::SetIdleHook(
        [&](int poll) {
            polls.push_back(poll);
            if (poll == 0) {
                headless::KeyDown(VK_ESCAPE);
            }
        },
        3);
    int escapes = 0;
    // Zeroed because message is read after the loop, even if no message ever came.
    MSG msg = {};
    // The bound lets the test fail instead of hanging if WM_QUIT does not arrive.
    for (int pass = 0; pass < 100; ++pass) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                break;
            }
            escapes += msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(polls, (std::vector<int>{0, 1, 2}));
}

TEST_F(Headless, MessageBoxesAreRecordedAndAnswered) {
    // A queued answer serves one box. With none left, a yes/no box answers IDYES and an OK box
    // IDOK.
    headless::QueueMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Cela obrazovka?", "Nastavenie", MB_YESNO | MB_ICONQUESTION),
              IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Cela obrazovka?", "Nastavenie", MB_YESNO | MB_ICONQUESTION),
              IDYES);
    // The literal is split after \xFA because the following b is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(MessageBoxA(nullptr, "data\\a.bmp",
                          "Nen\xE1jden\xFD s\xFA"
                          "bor",
                          MB_OK),
              IDOK);
    const auto& boxes = headless::MessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].caption, "Nen\xE1jden\xFD s\xFA"
                                "bor"); // bytes as passed
    EXPECT_EQ(boxes[2].text, "data\\a.bmp");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONQUESTION);
    headless::ClearMessageBoxes();
    EXPECT_TRUE(headless::MessageBoxes().empty());
}

TEST_F(Headless, ShowCursorKeepsWin32sCounter) {
    // The counter starts at 0 and the return value is the new count, not the old one. Calls must
    // balance: after two hides a single show leaves it at -1, where the cursor is still hidden.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(headless::CursorDisplayCount(), 1);
}

TEST_F(Headless, CursorStaysOnTheScreen) {
    headless::SetScreenSize(800, 600);
    SetCursorPos(400, 300);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 400);
    EXPECT_EQ(p.y, 300);
    // Both coordinates are clamped separately: -5 becomes 0, and 9000 becomes 599, the last row of
    // a screen 600 high.
    SetCursorPos(-5, 9000);
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 599);
}

TEST_F(Headless, ClocksMoveWithTheTest) {
    LARGE_INTEGER f;
    LARGE_INTEGER a;
    LARGE_INTEGER b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_EQ(f.QuadPart, 10'000'000);
    QueryPerformanceCounter(&a);
    headless::AdvanceTime(0.25);
    QueryPerformanceCounter(&b);
    // A quarter of a second at 10,000,000 ticks per second is 2,500,000 ticks.
    EXPECT_EQ(b.QuadPart - a.QuadPart, 2'500'000);

    headless::SetMillisecondTimer(0xFFFFFFF0u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    // 32 ms from 0xFFFFFFF0: 16 reach the end of the 32-bit range and the other 16 give 0x10.
    // Unsigned subtraction of two readings still yields 32 across the wrap.
    headless::AdvanceTime(0.032);
    EXPECT_EQ(timeGetTime(), 0x10u); // wrapped

    headless::SetPerformanceCounterAvailable(false);
    EXPECT_FALSE(QueryPerformanceFrequency(&f));
    headless::SetPerformanceCounterAvailable(true);
    // Unlike the availability switch, which holds until it is set back, this fails one call and
    // the next succeeds.
    headless::FailCall(headless::Fail::QueryPerformanceFrequency);
    EXPECT_FALSE(QueryPerformanceFrequency(&f));
    EXPECT_TRUE(QueryPerformanceFrequency(&f));
}

TEST_F(Headless, CreateFailsWhenTheProcedureRefuses) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    // Returning -1 from WM_CREATE is how a procedure refuses its window. The lambda captures
    // nothing, which is what lets it convert to a plain function pointer.
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_CREATE ? -1 : DefWindowProcA(h, m, w, l);
    };
    wc.hInstance = kInstance;
    wc.lpszClassName = "Refuses";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(
        CreateWindowExA(0, "Refuses", "", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr),
        nullptr);
    // The refused window already existed when WM_CREATE was sent, so it must be taken away again
    // and not just left out of the return value.
    EXPECT_EQ(headless::LiveWindowCount(), 0);
}

} // namespace
