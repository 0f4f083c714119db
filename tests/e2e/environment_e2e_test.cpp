// The real program in unkind surroundings: closed standard descriptors,
// termination signals, keys pressed during a mode switch.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kQuestionCaption[] = "Start FullScreen?";

std::optional<int> EscapeAndWait(e2e::Viewer& viewer, const std::string& id) {
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    return viewer.WaitForExit();
}

struct ClosedRow {
    const char* name;
    std::vector<int> closed;
};

void PrintTo(const ClosedRow& row, std::ostream* out) {
    *out << row.name;
}

class ClosedDescriptorsTest : public testing::TestWithParam<ClosedRow> {};

// The question's line goes to standard error before its box opens; with
// descriptor 2 closed it must not land in the X connection.
TEST_P(ClosedDescriptorsTest, TheQuestionTheWindowAndEscapeWorkAsUsual) {
    e2e::Viewer viewer({.settings = "width = 640\nheight = 480\nfullscreen = m\n",
                        .closedDescriptors = GetParam().closed});
    viewer.Start();
    const std::string box = viewer.WaitForWindow(kQuestionCaption);
    ASSERT_FALSE(box.empty()) << "no question box";
    viewer.Key(box, "Escape"); // No: a window
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << "no window after the question";
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

const ClosedRow kClosedRows[] = {
    {"StandardError", {2}},
    {"AllThree", {0, 1, 2}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ClosedDescriptorsTest, testing::ValuesIn(kClosedRows),
                         [](const testing::TestParamInfo<ClosedRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

struct SignalRow {
    const char* name;
    int signal;
    bool duringBox; // the fullscreen question is open when it comes
    int status;     // the program's exit status
};

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << row.name;
}

class SignalTest : public testing::TestWithParam<SignalRow> {};

// A termination signal ends the program as closing its window does. An
// open box goes within a second, also when the program is killed outright.
TEST_P(SignalTest, EndsTheProgramAndAnOpenBox) {
    const SignalRow& row = GetParam();
    e2e::Viewer viewer({.settings = std::string("width = 640\nheight = 480\nfullscreen = ") +
                                    (row.duringBox ? "m\n" : "n\n")});
    viewer.Start();
    const std::string id = viewer.WaitForWindow(row.duringBox ? kQuestionCaption : "Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();

    // The box or the window goes within a second, while the program ends.
    viewer.Signal(row.signal);
    const auto sent = Clock::now();
    while (viewer.WindowGeometry(id).viewable && Clock::now() - sent < std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(viewer.WindowGeometry(id).viewable)
        << (row.duringBox ? "the box" : "the window") << " stayed for a second";
    EXPECT_EQ(viewer.WaitForExit(10), row.status);
}

const SignalRow kSignalRows[] = {
    {"Term", SIGTERM, false, 0},
    {"Int", SIGINT, false, 0},
    {"Hup", SIGHUP, false, 0},
    {"TermDuringBox", SIGTERM, true, 0},
    {"IntDuringBox", SIGINT, true, 0},
    {"HupDuringBox", SIGHUP, true, 0},
    // Nothing runs in the program then: the box dies with it.
    {"KillDuringBox", SIGKILL, true, 128 + SIGKILL},
};

INSTANTIATE_TEST_SUITE_P(Rows, SignalTest, testing::ValuesIn(kSignalRows),
                         [](const testing::TestParamInfo<SignalRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// A fullscreen size the display lacks gives a window covering the desktop;
// the cursor rests in its middle, so without input the model stays still.
TEST(EnvironmentEndToEnd, FullscreenLargerThanTheDisplayRestsTheCursorOnItAndStaysStill) {
    e2e::Viewer viewer({.settings = "width = 2048\nheight = 1536\nfullscreen = y\n",
                        .screenWidth = 1024,
                        .screenHeight = 768});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    const std::string dir = viewer.RunDirectory() + "/../";
    // The brightest value below the figure's row of a saved screen.
    auto brightest = [&](const std::string& name) {
        return viewer
            .Run({"convert", dir + name, "-crop", "1024x700+0+68", "+repage", "-format",
                  "%[fx:maxima]", "info:"})
            .out;
    };
    // Under load the first frame comes late: until it is on the screen the
    // screen is black, and still.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        ASSERT_TRUE(viewer.Capture(dir + "first.png"));
    } while (brightest("first.png") == "0" && std::chrono::steady_clock::now() < deadline);
    ASSERT_NE(brightest("first.png"), "0") << "no frame on the screen";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(viewer.Capture(dir + "second.png"));

    e2e::Output pointer = viewer.Run({"xdotool", "getmouselocation", "--shell"});
    EXPECT_NE(pointer.out.find("X=512\nY=384\n"), std::string::npos) << pointer.out;
    // Below the figure's row nothing changed.
    e2e::Output change = viewer.Run({"convert", dir + "first.png", dir + "second.png", "-compose",
                                     "difference", "-composite", "-crop", "1024x700+0+68",
                                     "+repage", "-format", "%[fx:maxima]", "info:"});
    EXPECT_EQ(change.out, "0") << "the model turned without input";
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

} // namespace

namespace {

struct ScreenPoint {
    int x, y;
};

ScreenPoint Pointer(::Display* x) {
    Window root = 0;
    Window child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &winX, &winY, &mask);
    return {rootX, rootY};
}

// While another application has the focus the pointer is the desktop's:
// the viewer neither reads nor moves it until its window is focused again.
TEST(EnvironmentEndToEnd, ThePointerIsLeftAloneWhileAnotherWindowHasTheFocus) {
    e2e::Viewer viewer({.settings = "width = 800\nheight = 600\nfullscreen = n\n"});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();

    ::Display* x = XOpenDisplay(viewer.Display().c_str());
    ASSERT_NE(x, nullptr);
    const Window other = XCreateSimpleWindow(x, DefaultRootWindow(x), 900, 700, 200, 200, 0, 0, 0);
    XMapWindow(x, other);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XSetInputFocus(x, other, RevertToParent, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, 1000, 800);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const ScreenPoint away = Pointer(x);
    EXPECT_EQ(away.x, 1000);
    EXPECT_EQ(away.y, 800);

    // Focused again, the camera takes the pointer back to its rest point,
    // the middle of the window's client area at (20, 30).
    viewer.Run({"xdotool", "windowfocus", "--sync", id});
    ScreenPoint back = {};
    for (int i = 0; i < 50; ++i) {
        back = Pointer(x);
        if (back.x == 420 && back.y == 330)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(back.x, 420);
    EXPECT_EQ(back.y, 330);
    XDestroyWindow(x, other);
    XCloseDisplay(x);
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

} // namespace

namespace {

struct TogetherRow {
    const char* name;
    std::vector<std::string> press; // xdotool's commands, after the focus
    bool windowManager = false;
    // Both presses must reach one drain: the program is stopped while they
    // are sent, since a slow machine may otherwise drain between them.
    bool oneDrain = false;
};

void PrintTo(const TogetherRow& row, std::ostream* out) {
    *out << row.name;
}

class F4AndEscapeTest : public testing::TestWithParam<TogetherRow> {};

// Pressed together, in either order: the mode switches, then the program
// ends; also when the Escape comes while the switch builds the new window.
TEST_P(F4AndEscapeTest, SwitchThenEnd) {
    const TogetherRow& row = GetParam();
    e2e::Viewer viewer({.settings = "width = 640\nheight = 480\nfullscreen = n\n",
                        .windowManager = row.windowManager});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The windows mapped from now on, as the X server reports them.
    ::Display* x = XOpenDisplay(viewer.Display().c_str());
    ASSERT_NE(x, nullptr);
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    std::vector<std::string> command = {"xdotool", "windowfocus", "--sync", id};
    command.insert(command.end(), row.press.begin(), row.press.end());
    if (row.oneDrain)
        kill(viewer.Pid(), SIGSTOP);
    e2e::Output pressed = viewer.Run(command);
    if (row.oneDrain)
        kill(viewer.Pid(), SIGCONT);
    EXPECT_EQ(pressed.status, 0);
    e2e::Output released =
        viewer.Run({"xdotool", "sleep", "0.15", "keyup", "F4", "keyup", "Escape"});
    EXPECT_EQ(released.status, 0);
    EXPECT_EQ(viewer.WaitForExit(10), 0) << "the program went on";
    int mapped = 0;
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == MapNotify && !event.xmap.override_redirect)
            ++mapped;
    }
    XCloseDisplay(x);
    EXPECT_EQ(mapped, 1) << "no new window: the mode did not switch";
}

const TogetherRow kTogetherRows[] = {
    // Both reach the program in one drain.
    {"F4First", {"keydown", "--delay", "0", "F4", "Escape"}, false, true},
    {"EscapeFirst", {"keydown", "--delay", "0", "Escape", "F4"}, false, true},
    // xdotool's 12 ms between two commands: the switch has begun.
    {"EscapeDuringTheSwitch", {"keydown", "F4", "keydown", "Escape"}},
    {"EscapeDuringTheSwitchUnderAWindowManager", {"keydown", "F4", "keydown", "Escape"}, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, F4AndEscapeTest, testing::ValuesIn(kTogetherRows),
                         [](const testing::TestParamInfo<TogetherRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

struct HugeRow {
    const char* name;
    bool windowManager;
    int side; // asked of the window
};

void PrintTo(const HugeRow& row, std::ostream* out) {
    *out << row.name;
}

class HugeWindowTest : public testing::TestWithParam<HugeRow> {};

// The window never grows past what the GL can draw: a window manager keeps
// it to the size hints, and without one the program puts it back.
TEST_P(HugeWindowTest, StaysWithinTheDevicesLimitsAndTheProgramGoesOn) {
    const HugeRow& row = GetParam();
    e2e::Viewer viewer({.settings = "width = 640\nheight = 480\nfullscreen = n\n",
                        .windowManager = row.windowManager});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    const std::string side = std::to_string(row.side);
    e2e::Output resized = viewer.Run({"xdotool", "windowsize", id, side, side});
    EXPECT_EQ(resized.status, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(viewer.WaitForExit(0), std::nullopt) << "the program ended";
    const e2e::Geometry g = viewer.WindowGeometry(id);
    EXPECT_TRUE(g.viewable);
    // Software GL draws at most 16384 pixels a side.
    EXPECT_LT(g.width, row.side);
    EXPECT_LT(g.height, row.side);
    EXPECT_GT(g.width, 640) << "the window did not grow at all";
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

const HugeRow kHugeRows[] = {
    {"UnderAWindowManager", true, 24000},
    {"LargestXWindowUnderAWindowManager", true, 32767},
    {"OnBareX", false, 24000},
};

INSTANTIATE_TEST_SUITE_P(Rows, HugeWindowTest, testing::ValuesIn(kHugeRows),
                         [](const testing::TestParamInfo<HugeRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
