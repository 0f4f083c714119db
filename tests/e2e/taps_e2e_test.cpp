// Short key taps end to end: on a model that makes frames slow, a key
// pressed and released between two frames still acts, once.
#include "bench/grid_model.h"
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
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

struct TapRow {
    const char* name;
    bool windowManager;
    // The bundled run with slow frames, or a small model the user names,
    // whose frames are paced to the display's refresh.
    bool usersModel;
};

void PrintTo(const TapRow& row, std::ostream* out) {
    *out << row.name;
}

class TapEndToEnd : public testing::TestWithParam<TapRow> {};

// xdotool's tap is a press and its release at once: well inside one of the
// bundled run's frames here (a quarter of a million triangles each, drawn
// in software), or between two paced frames of the user's model.
TEST_P(TapEndToEnd, EachTapBetweenFramesActsOnce) {
    const TapRow& row = GetParam();
    e2e::Viewer viewer({.settings = "width = 800\nheight = 600\nfullscreen = n\n",
                        .removeFromData = {"kelvora.3ds"},
                        .windowManager = row.windowManager,
                        .args = row.usersModel ? std::vector<std::string>{"grid.3ds"}
                                               : std::vector<std::string>{}});
    const std::vector<std::uint8_t> model =
        gridmodel::Model(row.usersModel ? 1 : 4, [](int mesh, int column, int row) {
            return chunkwriter::Vec3{-1.5f + 3.0f * column / gridmodel::kColumns, 0.01f * mesh,
                                     -1.0f + 2.0f * row / gridmodel::kRows};
        });
    const std::string folder = viewer.RunDirectory() + (row.usersModel ? "" : "/data");
    ASSERT_TRUE(gridmodel::Write(folder, row.usersModel ? "grid.3ds" : "kelvora.3ds", model));
    viewer.Start();
    const std::string id = viewer.WaitForWindow(row.usersModel ? "Quarzel - grid.3ds" : "Quarzel");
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

INSTANTIATE_TEST_SUITE_P(Runs, TapEndToEnd,
                         testing::Values(TapRow{"BundledBareX", false, false},
                                         TapRow{"BundledOpenbox", true, false},
                                         TapRow{"UsersModelPacedBareX", false, true},
                                         TapRow{"UsersModelPacedOpenbox", true, true}),
                         [](const testing::TestParamInfo<TapRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
