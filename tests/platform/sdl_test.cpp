// The SDL backend on a real X display (Xvfb in tests): windows where the
// shell asks for them, input as window messages, the cursor, message boxes.
#include "platform/sdl_window.h"
#include "platform/win32.h"
#include "tests/platform/shell_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The X window behind a window handle (x11_window_id.cpp: X11's macros
// do not mix with gtest's names).
unsigned long XidOf(HWND hwnd);

namespace {

using namespace shell_window;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p) != nullptr) {
            out += buf.data();
        }
        pclose(p);
    }
    return out;
}

// The window's place as the X server has it.
POINT ServerPosition(unsigned long xid) {
    const std::string out = Shell("xwininfo -id " + std::to_string(xid));
    POINT p = {-1, -1};
    const auto x = out.find("Absolute upper-left X:");
    const auto y = out.find("Absolute upper-left Y:");
    if (x != std::string::npos && y != std::string::npos) {
        p.x = std::atoi(out.c_str() + x + 22);
        p.y = std::atoi(out.c_str() + y + 22);
    }
    return p;
}

class SdlDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "display tests need an X display";
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NE(RegisterShellClass(), 0);
    }

    void TearDown() override {
        if (hwnd_ != nullptr) {
            DestroyWindow(hwnd_);
        }
        UnregisterClassA("DX", kInstance);
        SDL_Quit();
    }

    // The shell's window-mode sequence.
    HWND OpenShellWindow(int width, int height) {
        hwnd_ = CreateShellWindow(width, height);
        EXPECT_NE(hwnd_, nullptr);
        return hwnd_;
    }

    // Runs the main loop's drain for a while, at least once, or until the
    // message `last` is taken; returns the messages taken.
    static std::vector<MSG> Pump(int milliseconds, std::optional<UINT> last = std::nullopt) {
        std::vector<MSG> taken;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                taken.push_back(msg);
                if (msg.message != WM_QUIT) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
            if (last && !Only(taken, {*last}).empty()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return taken;
    }

    static std::vector<MSG> Only(const std::vector<MSG>& all, std::initializer_list<UINT> kinds) {
        std::vector<MSG> out;
        for (const MSG& m : all) {
            for (UINT k : kinds) {
                if (m.message == k) {
                    out.push_back(m);
                }
            }
        }
        return out;
    }

    HWND hwnd_ = nullptr;
};

TEST_F(SdlDisplay, CursorRoundTripsInScreenCoordinates) {
    for (POINT want : {POINT{123, 456}, POINT{5, 7}, POINT{1200, 1000}}) {
        ASSERT_TRUE(SetCursorPos(want.x, want.y));
        POINT got = {-1, -1};
        ASSERT_TRUE(GetCursorPos(&got));
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
    }
}

TEST_F(SdlDisplay, ShellWindowClientLandsAt20And30) {
    // A window manager's frame is in AdjustWindowRect's sum from the first
    // window on (none without one); a second window finds it known.
    for (const char* which : {"first window", "second window"}) {
        SCOPED_TRACE(which);
        if (hwnd_ != nullptr) {
            DestroyWindow(hwnd_);
        }
        // The shell's own sum, made before its window.
        RECT adjusted = {0, 0, 640, 480};
        AdjustWindowRect(&adjusted, WS_OVERLAPPEDWINDOW, FALSE);
        g_sent.clear();
        HWND hwnd = OpenShellWindow(640, 480);
        ASSERT_NE(hwnd, nullptr);
        Pump(200);
        RECT client;
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.right, 640);
        EXPECT_EQ(client.bottom, 480);
        POINT origin = {0, 0};
        ClientToScreen(hwnd, &origin);
        EXPECT_EQ(origin.x, 20);
        EXPECT_EQ(origin.y, 30);
        RECT outer;
        ASSERT_TRUE(GetWindowRect(hwnd, &outer));
        EXPECT_EQ(outer.left, adjusted.left + 20);
        EXPECT_EQ(outer.top, adjusted.top + 30);
        EXPECT_EQ(outer.right, adjusted.right + 20);
        EXPECT_EQ(outer.bottom, adjusted.bottom + 30);

        SDL_Window* window = SdlWindowOf(hwnd);
        ASSERT_NE(window, nullptr);
        EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL, 0u);
        EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u);
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        const POINT server = ServerPosition(XidOf(hwnd));
        EXPECT_EQ(server.x, 20);
        EXPECT_EQ(server.y, 30);

        bool sized = false;
        bool activated = false;
        for (const Sent& s : g_sent) {
            sized = sized || (s.message == WM_SIZE && s.lParam == MAKELPARAM(640, 480));
            activated =
                activated || (s.message == WM_ACTIVATE && s.wParam == MAKEWPARAM(WA_ACTIVE, 0));
        }
        EXPECT_TRUE(sized);
        EXPECT_TRUE(activated);
    }
    EXPECT_EQ(SdlWindowOf(reinterpret_cast<HWND>(0x1234)), nullptr);
}

TEST_F(SdlDisplay, PopupWindowHasTheAskedSizeAndNoBorder) {
    HWND hwnd = CreateWindowExA(0, "DX", "Quarzel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 300, 200, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    hwnd_ = hwnd;
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_SYSMENU));
    SDL_Window* window = SdlWindowOf(hwnd);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN, 0u); // WS_VISIBLE shows it
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 800, 600, 0);
    Pump(200);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS, 0u);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    RECT outer;
    GetWindowRect(hwnd, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_EQ(outer.right, 800);
    EXPECT_EQ(outer.bottom, 600);
    const POINT server = ServerPosition(XidOf(hwnd));
    EXPECT_EQ(server.x, 0);
    EXPECT_EQ(server.y, 0);
}

TEST_F(SdlDisplay, ProgramIconIsSetOnTheWindow) {
    HWND hwnd = OpenShellWindow(200, 100);
    Pump(50);
    const std::string icon = Shell("xprop -id " + std::to_string(XidOf(hwnd)) + " _NET_WM_ICON");
    EXPECT_NE(icon.find("32 x 32"), std::string::npos) << icon;
}

TEST_F(SdlDisplay, PushedKeysArriveAsWindowMessages) {
    HWND hwnd = OpenShellWindow(200, 100);
    Pump(100);
    const Uint32 id = SDL_GetWindowID(SdlWindowOf(hwnd));
    auto key = [&](SDL_Scancode sc, SDL_Keycode sym, bool down, bool repeat, Uint16 mod) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    };
    key(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, true, false, KMOD_NUM);
    key(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, true, true, KMOD_NUM);
    key(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, false, false, KMOD_NUM);
    key(SDL_SCANCODE_LALT, SDLK_LALT, true, false, KMOD_LALT);
    key(SDL_SCANCODE_F4, SDLK_F4, true, false, KMOD_LALT);
    key(SDL_SCANCODE_F4, SDLK_F4, false, false, KMOD_LALT);
    key(SDL_SCANCODE_LALT, SDLK_LALT, false, false, 0);
    g_sent.clear();
    const std::vector<MSG> keys =
        Only(Pump(10000, WM_QUIT), {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_QUIT});
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0].message, WM_KEYDOWN);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_PRIOR));
    EXPECT_EQ(keys[1].message, WM_KEYDOWN);
    EXPECT_NE(keys[1].lParam & (1 << 30), 0); // repeat: was down
    EXPECT_EQ(keys[2].message, WM_KEYUP);
    EXPECT_EQ(keys[3].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[3].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(keys[4].message, WM_SYSKEYDOWN);
    EXPECT_EQ(keys[4].wParam, static_cast<WPARAM>(VK_F4));
    EXPECT_EQ(keys[5].message, WM_SYSKEYUP);
    EXPECT_EQ(keys[6].message, WM_SYSKEYUP);
    EXPECT_EQ(keys[7].message, WM_QUIT); // Alt+F4 closed through DefWindowProcA
}

// A release right behind its press waits until a frame has been presented,
// so that the frame sees the key down; a window that draws no frame gets it
// a quarter of a second later.
TEST_F(SdlDisplay, AReleaseBehindItsPressWaitsForTheNextFrame) {
    HWND hwnd = OpenShellWindow(200, 100);
    Pump(100);
    const Uint32 id = SDL_GetWindowID(SdlWindowOf(hwnd));
    auto tap = [&](SDL_Scancode sc, SDL_Keycode sym) {
        for (bool down : {true, false}) {
            SDL_Event e = {};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.windowID = id;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.scancode = sc;
            e.key.keysym.sym = sym;
            SDL_PushEvent(&e);
        }
    };
    auto drain = [] {
        std::vector<std::pair<UINT, WPARAM>> keys;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP)
                keys.emplace_back(msg.message, msg.wParam);
            DispatchMessageA(&msg);
        }
        return keys;
    };
    using Keys = std::vector<std::pair<UINT, WPARAM>>;

    tap(SDL_SCANCODE_F12, SDLK_F12);
    EXPECT_EQ(drain(), (Keys{{WM_KEYDOWN, VK_F12}}));
    EXPECT_EQ(drain(), Keys{}); // no frame yet
    SdlFramePresented();
    EXPECT_EQ(drain(), (Keys{{WM_KEYUP, VK_F12}}));

    tap(SDL_SCANCODE_L, SDLK_l);
    EXPECT_EQ(drain(), (Keys{{WM_KEYDOWN, 'L'}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(drain(), (Keys{{WM_KEYUP, 'L'}}));
}

TEST_F(SdlDisplay, RealKeyboardAndMouseInput) {
    HWND hwnd = OpenShellWindow(200, 100);
    Pump(100);
    SetCursorPos(70, 80);
    Pump(50);
    // Focused again right before the keys: other tests' windows may share
    // this display.
    Shell("xdotool windowfocus --sync " + std::to_string(XidOf(hwnd)) +
          " keydown h sleep 0.15 keyup h keydown Escape keyup Escape click 1 click 3");
    // Escape's release waits for a frame that never comes here: drained
    // until the last click is in.
    const std::vector<MSG> input =
        Only(Pump(5000, WM_RBUTTONUP),
             {WM_KEYDOWN, WM_KEYUP, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP});
    ASSERT_GE(input.size(), 8u);
    EXPECT_EQ(input[0].message, WM_KEYDOWN);
    EXPECT_EQ(input[0].wParam, static_cast<WPARAM>('H'));
    EXPECT_EQ(input[0].lParam & 0x00FF0000, 0x23 << 16);
    EXPECT_EQ(input[1].message, WM_KEYUP);
    EXPECT_EQ(input[1].wParam, static_cast<WPARAM>('H'));
    EXPECT_EQ(input[2].wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(input[3].message, WM_KEYUP);
    EXPECT_EQ(input[4].message, WM_LBUTTONDOWN);
    EXPECT_EQ(input[4].lParam, MAKELPARAM(50, 50)); // client coordinates
    EXPECT_EQ(input[5].message, WM_LBUTTONUP);
    EXPECT_EQ(input[6].message, WM_RBUTTONDOWN);
    EXPECT_EQ(input[7].message, WM_RBUTTONUP);
}

TEST_F(SdlDisplay, OutsideResizeAndCloseReachTheProcedure) {
    HWND hwnd = OpenShellWindow(200, 100);
    Pump(100);
    g_sent.clear();
    Shell("xdotool windowsize " + std::to_string(XidOf(hwnd)) + " 320 240");
    // The server's notice comes when it comes: drained until it is seen.
    bool sized = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sized && std::chrono::steady_clock::now() < deadline) {
        Pump(20);
        for (const Sent& s : g_sent) {
            sized = sized || (s.message == WM_SIZE && s.lParam == MAKELPARAM(320, 240));
        }
    }
    EXPECT_TRUE(sized);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);

    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(SdlWindowOf(hwnd));
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
    const std::vector<MSG> quit = Only(Pump(10000, WM_QUIT), {WM_QUIT});
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_EQ(quit[0].wParam, 0u);
}

TEST_F(SdlDisplay, ScreenSaverFollowsTheProcedure) {
    g_saverAnswer = 0;
    HWND hwnd = OpenShellWindow(200, 100);
    Pump(20);
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    g_saverAnswer = -1;
    Pump(1100); // asked again within a second
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
    g_saverAnswer = 0;
    Pump(1100);
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    DestroyWindow(hwnd);
    hwnd_ = nullptr;
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_TRUE);
}

TEST_F(SdlDisplay, MessageBoxEnterIsYesAndEscapeIsNo) {
    struct Case {
        const char* key;
        int answer;
    } cases[] = {{"Return", IDYES}, {"Escape", IDNO}};
    for (const Case& c : cases) {
        // Press the key in the box once it is up. xdotool of Debian 12
        // cannot match UTF-8 window names, so the box is found in the tree;
        // under a window manager it is mapped only some time after it is
        // made, and an unmapped window cannot take the focus. A box nobody
        // answers waits for ever, so the search is long: a loaded machine
        // takes seconds to show one.
        // Capturing flushes every stream, the presser's pipe too, whose lock
        // its reader holds until the box is answered: it comes first, and
        // the captured text is taken once the presser is done.
        testing::internal::CaptureStderr();
        std::thread presser([&c] {
            Shell(std::string("for i in $(seq 600); do id=$(xwininfo -root -tree | "
                              "awk '/\"Box test\"/ {print $1}'); [ -n \"$id\" ] && "
                              "xwininfo -id $id | grep -q IsViewable && break; "
                              "sleep 0.05; done; xdotool windowfocus --sync $id sleep 0.1 key ") +
                  c.key);
        });
        const int answer =
            MessageBoxA(nullptr, "Cela obrazovka?", "Box test", MB_YESNO | MB_ICONQUESTION);
        presser.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << c.key;
        EXPECT_EQ(err, "Box test: Cela obrazovka?\n");
    }
}

// Without any display a box cannot appear: the line on standard error and
// the default button's answer.
TEST(SdlNoDisplay, MessageBoxWritesTheLineAndAnswersTheDefault) {
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    testing::internal::CaptureStderr();
    const int yes =
        MessageBoxA(nullptr, "Cela obrazovka?", "Nastavenie", MB_YESNO | MB_ICONQUESTION);
    const int no = MessageBoxA(nullptr, "x", "y", MB_YESNO | MB_DEFBUTTON2);
    const int ok = MessageBoxA(nullptr, "data\\a.bmp",
                               "Nen\xE1jden\xFD s\xFA"
                               "bor",
                               MB_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
    }
    EXPECT_EQ(yes, IDYES);
    EXPECT_EQ(no, IDNO);
    EXPECT_EQ(ok, IDOK);
    EXPECT_EQ(err, "Nastavenie: Cela obrazovka?\ny: x\nNenájdený súbor: data\\a.bmp\n");
}

TEST(SdlClocks, CounterIsMonotonicAndTimerInMilliseconds) {
    LARGE_INTEGER f;
    LARGE_INTEGER a;
    LARGE_INTEGER b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    EXPECT_GE(f.QuadPart, 1000);
    QueryPerformanceCounter(&a);
    const DWORD t0 = timeGetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QueryPerformanceCounter(&b);
    const DWORD t1 = timeGetTime();
    const double seconds = static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart;
    EXPECT_GE(seconds, 0.045);
    EXPECT_LT(seconds, 1.0);
    EXPECT_GE(static_cast<DWORD>(t1 - t0), 45u);
    EXPECT_LT(static_cast<DWORD>(t1 - t0), 1000u);
}

} // namespace

namespace {

// SDL's drop events as the X11 driver sends them for one drop of files.
void PushDrop(SDL_Window* window, const std::vector<std::string>& files, bool withBegin = true) {
    const Uint32 id = SDL_GetWindowID(window);
    SDL_Event e = {};
    if (withBegin) {
        e.type = SDL_DROPBEGIN;
        e.drop.windowID = id;
        SDL_PushEvent(&e);
    }
    for (const std::string& file : files) {
        e = {};
        e.type = SDL_DROPFILE;
        e.drop.windowID = id;
        e.drop.file = SDL_strdup(file.c_str()); // the receiver frees it
        SDL_PushEvent(&e);
    }
    if (withBegin) {
        e = {};
        e.type = SDL_DROPCOMPLETE;
        e.drop.windowID = id;
        SDL_PushEvent(&e);
    }
}

// Every name a WM_DROPFILES carries, read as a Win32 program reads them.
std::vector<std::string> DroppedNames(const MSG& m) {
    const HDROP drop = reinterpret_cast<HDROP>(m.wParam);
    std::vector<std::string> names;
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::string name(DragQueryFileA(drop, i, nullptr, 0), '\0');
        EXPECT_EQ(DragQueryFileA(drop, i, name.data(), static_cast<UINT>(name.size() + 1)),
                  name.size());
        names.push_back(name);
    }
    return names;
}

} // namespace

TEST_F(SdlDisplay, DroppedFilesBecomeOneDropFilesMessageOnceTheWindowAcceptsThem) {
    HWND hwnd = OpenShellWindow(320, 240);
    SDL_Window* window = SdlWindowOf(hwnd);
    ASSERT_NE(window, nullptr);
    Pump(100);

    // Not accepted yet: nothing arrives.
    PushDrop(window, {"/tmp/a.3ds"});
    EXPECT_TRUE(Only(Pump(100), {WM_DROPFILES}).empty());

    DragAcceptFiles(hwnd, TRUE);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, WS_EX_ACCEPTFILES);
    const std::string odd = "/tmp/m\xC3\xA1j model.3ds"; // UTF-8 bytes, unchanged
    PushDrop(window, {odd, "/tmp/b.3ds"});
    PushDrop(window, {"/tmp/c.3ds"}, false);
    const std::vector<MSG> drops = Only(Pump(150), {WM_DROPFILES});
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[0].hwnd, hwnd);
    EXPECT_EQ(DroppedNames(drops[0]), (std::vector<std::string>{odd, "/tmp/b.3ds"}));
    EXPECT_EQ(DroppedNames(drops[1]), std::vector<std::string>{"/tmp/c.3ds"});

    // A short buffer gets what fits and its NUL; a finished drop is gone.
    const HDROP first = reinterpret_cast<HDROP>(drops[0].wParam);
    char small[5] = "????";
    EXPECT_EQ(DragQueryFileA(first, 1, small, sizeof small), 4u);
    EXPECT_STREQ(small, "/tmp");
    DragFinish(first);
    EXPECT_EQ(DragQueryFileA(first, 0xFFFFFFFFu, nullptr, 0), 0u);
    DragFinish(reinterpret_cast<HDROP>(drops[1].wParam));
}
