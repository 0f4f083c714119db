// The pointer end to end: where the camera keeps it, on bare X and under a
// window manager.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Point {
    int x = -1;
    int y = -1;
};

Point Pointer(const e2e::Viewer& viewer) {
    Point p;
    const e2e::Output out = viewer.Run({"xdotool", "getmouselocation"});
    std::sscanf(out.out.c_str(), "x:%d y:%d", &p.x, &p.y);
    return p;
}

// The middle of the window's client area, as the X server has it.
Point Middle(const e2e::Geometry& g) {
    return {g.x + g.width / 2, g.y + g.height / 2};
}

// Frames are slow under load: the pointer is looked at until it is where
// `want` says, or for `timeout` seconds; the last place either way.
Point WaitForPointer(const e2e::Viewer& viewer, const std::function<Point()>& want,
                     double timeout = 20) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long>(timeout * 1000));
    Point p;
    do {
        p = Pointer(viewer);
        const Point w = want();
        if (p.x == w.x && p.y == w.y)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < deadline);
    return p;
}

class PointerEndToEnd : public testing::TestWithParam<bool> {};

// Wherever the window is, the pointer rests in its middle: the buttons
// reach the window, and the motion the camera reads is the hand's.
TEST_P(PointerEndToEnd, RestsInTheMiddleOfTheWindowWhereverItIsMoved) {
    e2e::Viewer viewer({.settings = "fullscreen = n\n", .windowManager = GetParam()});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ASSERT_EQ(viewer.WaitForGeometry(id, 20, 30, 800, 600).x, 20);
    Point p = WaitForPointer(viewer, [] { return Point{420, 330}; });
    EXPECT_EQ(p.x, 420);
    EXPECT_EQ(p.y, 330);

    // Moved so that half the window's size lies on the desktop beside it.
    ASSERT_EQ(viewer.Run({"xdotool", "windowmove", "--sync", id, "450", "380"}).status, 0);
    e2e::Geometry g;
    p = WaitForPointer(viewer, [&] {
        g = viewer.WindowGeometry(id);
        return Middle(g);
    });
    ASSERT_GT(g.x, 400) << "the window did not move";
    EXPECT_EQ(p.x, Middle(g).x) << g.x << ", " << g.y;
    EXPECT_EQ(p.y, Middle(g).y) << g.x << ", " << g.y;

    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, PointerEndToEnd, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Openbox" : "BareX");
                         });

} // namespace
