// quarzel --render beside the running viewer: the picture is the viewer's
// frame without its figure, and a render never opens a window or a box,
// even on a desktop.
#include "tests/e2e/harness.h"
#include "tests/e2e/image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Llvmpipe for the render too, as Xvfb gives the viewer.
e2e::Output Render(const e2e::Viewer& viewer, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "LIBGL_ALWAYS_SOFTWARE=1", QUARZEL_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return viewer.Run(argv, 30);
}

int ChannelDifference(e2e::Rgb a, e2e::Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// A window with 4 samples a pixel and 32-bit colour (which gives its
// multisampled buffer a 24-bit depth buffer), as --render draws; no window
// manager, so its client area is at (20, 30).
TEST(RenderEndToEnd, ThePictureIsTheViewersFrameWithoutItsFigure) {
    e2e::Viewer viewer({.settings = "width = 400\nheight = 300\nfullscreen = n\nlanguage = 0\n"
                                    "multisample = 4\ncolorbit = 32\n"});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    const fs::path shotPath = fs::path(viewer.RunDirectory()) / "screen000.bmp";
    viewer.HoldKeyUntil(id, "F12", [&] { return fs::exists(shotPath); });
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    const e2e::Image shot = e2e::ReadBmp(shotPath);
    ASSERT_GT(shot.width, 420) << viewer.Stderr();

    const fs::path picturePath = fs::path(viewer.RunDirectory()) / "picture.bmp";
    const e2e::Output run = Render(viewer, {"--render", picturePath.string(), "--size", "400x300"});
    ASSERT_EQ(run.status, 0) << run.out;
    const e2e::Image picture = e2e::ReadBmp(picturePath);
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 300);

    // Below the figure's character row (16 of 600 units: 8 pixels here, and
    // one more that the glyphs' filtering reaches).
    int differing = 0;
    int lit = 0;
    for (int y = 9; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            differing += ChannelDifference(picture.At(x, y), shot.At(20 + x, 30 + y)) > 2;
            lit += picture.At(x, y).r + picture.At(x, y).g + picture.At(x, y).b > 30;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 400 * 300 / 8); // the model is there
    // The figure's row holds nothing but the model's black background.
    EXPECT_EQ(e2e::Lit(picture, {0, 0, 60, 8}), 0);
}

// On a desktop the loader's box would be a window of the program's: its
// text goes to standard error instead, no window comes, and the run ends.
TEST(RenderEndToEnd, AFailingRenderOnADesktopShowsNoBoxAndEndsAtOnce) {
    e2e::Viewer viewer(
        {.windowManager = true, .args = {"--render", "/nowhere/out.png", "nowhere.3ds"}});
    viewer.Start();
    EXPECT_EQ(viewer.WaitForWindow("Error", 2), "") << "a box came";
    EXPECT_EQ(viewer.WaitForExit(5), 1);
    EXPECT_EQ(viewer.Stderr(), "Error: Unable to open nowhere.3ds: no such file or directory.\n");
}

} // namespace
