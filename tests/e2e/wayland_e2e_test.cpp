// The viewer natively on Wayland: weston nested in Xvfb, keys and pointer
// motion sent to weston's window, frames seen through F12's files.
#include "tests/e2e/harness.h"
#include "tests/e2e/image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

// Pixels that differ by more than a little in a channel.
int Differing(const e2e::Image& a, const e2e::Image& b) {
    if (a.width != b.width || a.height != b.height)
        return a.width * a.height;
    int n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const e2e::Rgb p = a.At(x, y), q = b.At(x, y);
            n += std::abs(p.r - q.r) > 8 || std::abs(p.g - q.g) > 8 || std::abs(p.b - q.b) > 8;
        }
    return n;
}

class WaylandEndToEnd : public ::testing::Test {
  protected:
    // The viewer in a window on weston, its frames running.
    void Start() {
        viewer_ = std::make_unique<e2e::Viewer>(e2e::Options{
            .settings = "fullscreen = n\nwidth = 640\nheight = 480\n", .wayland = true});
        id_ = viewer_->WaitForWindow(e2e::kCompositorWindow, 1);
        ASSERT_FALSE(id_.empty()) << "no weston";
        viewer_->Start();
        // The pointer over the middle of the output, where the window is.
        viewer_->Run({"xdotool", "mousemove", "--window", id_, "512", "384"});
        // A key pressed before the window has the keyboard is not its:
        // tapped until the first frame is saved.
        for (const auto deadline = Clock::now() + std::chrono::seconds(30);
             Shots() == 0 && Clock::now() < deadline; Sleep(0.3))
            viewer_->Key(id_, "F12", 0.05);
        ASSERT_GT(Shots(), 0) << viewer_->Stderr();
        Sleep(0.5);
        for (const fs::directory_entry& e : fs::directory_iterator(viewer_->RunDirectory()))
            if (e.path().filename().string().starts_with("screen"))
                fs::remove(e.path());
    }

    int Shots() const {
        int n = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(viewer_->RunDirectory()))
            n += e.path().filename().string().starts_with("screen");
        return n;
    }

    // The frame an F12 tap saves; empty when none came. A tap while the
    // window is being built again has no window to go to: it is repeated
    // until a frame is saved.
    e2e::Image Shot() {
        const int before = Shots();
        char name[32];
        std::snprintf(name, sizeof name, "screen%03d.bmp", before);
        e2e::Image image;
        for (const auto deadline = Clock::now() + std::chrono::seconds(30);
             image.width == 0 && Clock::now() < deadline;) {
            if (Shots() == before)
                viewer_->Key(id_, "F12", 0);
            for (int i = 0; i < 10 && image.width == 0; ++i) {
                Sleep(0.1);
                image = e2e::ReadBmp(fs::path(viewer_->RunDirectory()) / name);
            }
        }
        return image;
    }

    std::unique_ptr<e2e::Viewer> viewer_;
    std::string id_;
};

// Nothing moves the pointer, so nothing turns the model; the hand's motion
// does. F4 rebuilds in the other mode and back, Escape ends with 0.
TEST_F(WaylandEndToEnd, TheMouseAloneTurnsTheModelAndF4AndEscapeWork) {
    Start();
    const e2e::Image first = Shot();
    ASSERT_GT(first.width, 0) << viewer_->Stderr();
    Sleep(1);
    const e2e::Image still = Shot();
    // The figure at the top left may change; the model does not.
    EXPECT_LT(Differing(first, still), 2000);

    viewer_->Run({"xdotool", "mousemove_relative", "--", "120", "0"});
    e2e::Image turned;
    for (int attempt = 0; attempt < 10 && Differing(still, turned) < 10000; ++attempt) {
        Sleep(0.3);
        turned = Shot();
    }
    EXPECT_GT(Differing(still, turned), 10000);

    for (const char* mode : {"fullscreen", "window"}) {
        SCOPED_TRACE(mode);
        viewer_->Key(id_, "F4");
        Sleep(1);
        ASSERT_FALSE(viewer_->WaitForExit(0)) << viewer_->Stderr();
        EXPECT_GT(Shot().width, 0) << viewer_->Stderr();
    }
    viewer_->HoldKeyUntil(id_, "Escape", [&] { return viewer_->WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer_->WaitForExit(), 0);
}

TEST_F(WaylandEndToEnd, SigtermEndsItAfterAModeSwitch) {
    Start();
    viewer_->Key(id_, "F4");
    Sleep(1);
    EXPECT_GT(Shot().width, 0) << viewer_->Stderr();
    viewer_->Signal(SIGTERM);
    EXPECT_EQ(viewer_->WaitForExit(10), 0);
}

} // namespace
