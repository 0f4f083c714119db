// Short key taps end to end: on a model that makes frames slow, a key
// pressed and released between two frames still acts, once.
#include "bench/grid_model.h"
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

int Screenshots(const e2e::Viewer& viewer) {
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(viewer.RunDirectory()))
        n += e.path().filename().string().starts_with("screen");
    return n;
}

// Waits until no screenshot has been added for `quiet` seconds.
int SettledScreenshots(const e2e::Viewer& viewer, double quiet = 1.5) {
    int n = Screenshots(viewer);
    for (int still = 0; still < quiet / 0.1;) {
        Sleep(0.1);
        const int now = Screenshots(viewer);
        still = now == n ? still + 1 : 0;
        n = now;
    }
    return n;
}

class TapEndToEnd : public testing::TestWithParam<bool> {};

// xdotool's tap is a press and its release at once, well inside one of
// these frames (a quarter of a million triangles each, drawn in software).
TEST_P(TapEndToEnd, EachTapBetweenFramesActsOnce) {
    e2e::Viewer viewer({.settings = "width = 800\nheight = 600\nfullscreen = n\n",
                        .removeFromData = {"kelvora.3ds"},
                        .windowManager = GetParam()});
    const std::vector<std::uint8_t> model = gridmodel::Model(4, [](int mesh, int column, int row) {
        return chunkwriter::Vec3{-1.5f + 3.0f * column / gridmodel::kColumns, 0.01f * mesh,
                                 -1.0f + 2.0f * row / gridmodel::kRows};
    });
    ASSERT_TRUE(gridmodel::Write(viewer.RunDirectory() + "/data", "kelvora.3ds", model));
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    // Frames run once a held F12 writes a file.
    ASSERT_TRUE(viewer.HoldKeyUntil(id, "F12", [&] { return Screenshots(viewer) > 0; }));
    const int before = SettledScreenshots(viewer);

    ASSERT_EQ(viewer.Run({"xdotool", "windowfocus", "--sync", id}).status, 0);
    constexpr int kTaps = 5;
    for (int i = 0; i < kTaps; ++i) {
        viewer.Run({"xdotool", "key", "F12"});
        Sleep(0.6);
    }
    EXPECT_EQ(SettledScreenshots(viewer) - before, kTaps);

    viewer.Run({"xdotool", "key", "Escape"});
    EXPECT_EQ(viewer.WaitForExit(20), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, TapEndToEnd, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Openbox" : "BareX");
                         });

} // namespace
